// Wrong way: the stream layer does not know the menu.
#include "menu/PluginMenu.h"
