// Wrong way: the seam to the operating system knows no rule of --in-place.
#include "host/inplace/InPlaceFiles.h"
