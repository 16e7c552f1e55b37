// Wrong way: play and lint are layers side by side; play explains a tune with host/entries, never with lint.
#include "host/lint/Lint.h"
