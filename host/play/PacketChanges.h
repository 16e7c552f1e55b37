// What the plug-in changed in a packet, found by comparing it before and after its callback.
#pragma once

#include <bitset>
#include <cstdint>

#include "packet/TsPacket.h"

namespace ambrelt::host {

// Packets counted by kind; a packet with edits of two kinds counts in both.
struct ChangeCounts {
  uint64_t Aspect = 0;     // the aspect-ratio nibble of a sequence header at a video PES start, or the
                           // aspect bits of an H.264/HEVC sequence parameter set
  uint64_t Relabel = 0;    // the stream id of a PES start
  uint64_t Scrambled = 0;  // the transport_scrambling_control bits
  uint64_t Other = 0;      // any other byte
};

// before and after are the 188 bytes of one packet; the positions of the
// fields are found in before, as the packet arrived. spsAspect: the bytes that
// hold a sequence parameter set's aspect bits in this packet, when known.
void CountChanges(const uint8_t* before, const uint8_t* after, ChangeCounts& counts,
                  const std::bitset<kPacketSize>* spsAspect = nullptr);

}  // namespace ambrelt::host
