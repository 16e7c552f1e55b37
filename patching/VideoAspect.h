// The aspect of the video on VPID: the MPEG-2 sequence header's aspect code,
// and beyond it the sample aspect ratio in the sequence parameter set of
// H.264 and HEVC video, rewritten in place, following the SPS into the next
// packet of the PID when its fields go on there. The video track decides what
// a packet holds; this writes what it found.
#pragma once

#include <cstdint>

#include "packet/TsPacket.h"
#include "patching/PacketSwitch.h"

namespace ambrelt {

// A packet of VPID that is not scrambled and carries a payload, under the
// switch word word whose flags ask for an aspect: steps the video track and
// writes the aspect it finds.
void PatchVideoAspect(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet);

// Any packet that does not start a PES packet while the switch word asks for
// every packet of VPID: the video PID's go to PatchVideoAspect.
void FollowVideo(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet);

}  // namespace ambrelt
