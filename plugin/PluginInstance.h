// The library's one plug-in state and the packet callback that patches it.
#pragma once

#include <cstdint>

#include "interface/HostInterface.h"
#include "plugin/PluginState.h"

namespace ambrelt {

// Zero at load but for the user-mode setting and the callback.
extern PluginState gState;

// The address every registration of gState carries; returns true (the byte 1).
bool AMBRELT_WINAPI PacketCallback(uint8_t* packet);

}  // namespace ambrelt
