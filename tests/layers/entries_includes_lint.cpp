// Wrong way: the entries layer lies below lint and play, and reaches neither.
#include "host/lint/Lint.h"
