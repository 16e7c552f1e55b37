// Wrong way: the host contract includes nothing of ours.
#include "platform/Platform.h"
