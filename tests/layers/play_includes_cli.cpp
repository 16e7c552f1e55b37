// Wrong way: only the command layer knows the commands.
#include "host/cli/CommandLine.h"
