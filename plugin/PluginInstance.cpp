// The one plug-in state of the library, and the packet callback that reads it.
#include "plugin/Ambrelt.h"
#include "plugin/PluginState.h"

#include "patching/PacketPatcher.h"

namespace ambrelt {

// Zero at load but for the user-mode setting, which is read here, once.
PluginState gState{.Config = ReadUserMode()};

bool AMBRELT_WINAPI PacketCallback(uint8_t* packet) {
  PatchPacket(gState.Packets, TsPacket(packet, kPacketSize));
  return true;
}

}  // namespace ambrelt
