// The aspect of H.264 and HEVC video on VPID: the sample aspect ratio in the
// sequence parameter set of a PES start, rewritten in place, following the
// SPS into the next packet of the PID when its fields go on there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packet/TsPacket.h"
#include "patching/PacketSwitch.h"

namespace ambrelt {

// A PES start on VPID whose payload (from data, at most kPacketSize) is not an
// MPEG-2 sequence header: sets the aspect the flags want in the first SPS
// among the packet's NAL units, or keeps what the next packet must bring.
void PatchSpsAspect(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet, size_t data);

// Any packet that carries a payload and is not scrambled, while an SPS waits
// in packetSwitch.Carry: the next packet of its PID either continues it (the
// same selection, no error, no PES start, the counter one higher) and gets
// the bits it holds, or ends the wait.
void FollowSpsCarry(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet);

// Ends the wait of an SPS in packetSwitch.Carry: no packet may continue it.
void DropSpsCarry(PacketSwitch& packetSwitch);

}  // namespace ambrelt
