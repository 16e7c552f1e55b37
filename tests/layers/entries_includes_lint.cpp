// Wrong way: the entries room lies below lint and play, and reaches neither.
#include "host/lint/Lint.h"
