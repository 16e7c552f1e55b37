// The edits made to transport packets: aspect ratio on the video PID, AC-3
// relabelling on the audio PID, and the scrambled marking while waiting for a
// clean PES start.
#pragma once

#include "patching/PacketSwitch.h"
#include "patching/TsPacket.h"

namespace ambrelt {

// Edits one packet in place under the selection the switch holds now. Reads
// and writes only inside the 188 bytes; takes no lock and allocates nothing.
void PatchPacket(PacketSwitch& packetSwitch, TsPacket packet);

}  // namespace ambrelt
