// Wrong way: the channel record's sources sit below the commands that use them.
#include "host/probe/Probe.h"
