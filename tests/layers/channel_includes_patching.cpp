// Wrong way: the data layer is below the stream layer.
#include "patching/PatchSelection.h"
