// Wrong way: the substitute host reaches the plug-in only through the host contract.
#include "plugin/PluginState.h"
