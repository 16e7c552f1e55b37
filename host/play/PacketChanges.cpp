// Finds the stream id and the aspect byte of a packet that starts a PES
// packet, and sorts every changed byte into one of the kinds.
#include "host/play/PacketChanges.h"

#include <cstddef>

#include "packet/PesFields.h"
#include "packet/TsPacket.h"
#include "patching/VideoTrack.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

struct FieldPositions {
  size_t StreamId = kNoField;
  size_t Aspect = kNoField;
};

// The fields the plug-in may edit, where the packet has them.
FieldPositions FindFields(ConstTsPacket packet) {
  FieldPositions fields;
  if (!PayloadUnitStart(packet) || !HasPayload(packet)) return fields;
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField || !HasPesPrefix(packet, payload)) return fields;
  fields.StreamId = StreamIdOffset(payload);
  fields.Aspect = SequenceAspectOffset(packet);
  return fields;
}

}  // namespace

void CountChanges(const uint8_t* before, const uint8_t* after, ChangeCounts& counts,
                  const std::bitset<kPacketSize>* spsAspect) {
  const FieldPositions fields = FindFields(ConstTsPacket(before, kPacketSize));
  bool aspect = false, relabel = false, scrambled = false, other = false;
  for (size_t at = 0; at < kPacketSize; ++at) {
    const uint8_t changed = before[at] ^ after[at];
    if (!changed) continue;
    if (at == kScramblingByte && (changed & kScramblingMask)) {
      scrambled = true;
      other = other || (changed & ~kScramblingMask);
    } else if (at == fields.StreamId) {
      relabel = true;
    } else if (at == fields.Aspect && (changed & video::kAspectMask)) {
      aspect = true;
      other = other || (changed & ~video::kAspectMask);
    } else if (spsAspect && spsAspect->test(at)) {
      aspect = true;
    } else {
      other = true;
    }
  }
  counts.Aspect += aspect;
  counts.Relabel += relabel;
  counts.Scrambled += scrambled;
  counts.Other += other;
}

}  // namespace ambrelt::host
