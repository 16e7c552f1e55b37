// The one plug-in state of the library, and the packet callback that reads it.
#include "plugin/PluginInstance.h"

namespace ambrelt {

// The user-mode setting is read here, once, at load.
PluginState gState{.Config = ReadUserMode(), .Callback = &PacketCallback};

bool AMBRELT_WINAPI PacketCallback(uint8_t* packet) { return PatchThrough(gState, packet); }

}  // namespace ambrelt
