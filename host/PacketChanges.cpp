// Finds the stream id and the aspect byte of a packet that starts a PES
// packet, and sorts every changed byte into one of the kinds.
#include "host/PacketChanges.h"

#include <cstddef>

#include "patching/TsPacket.h"

namespace ambrelt::host {

namespace {

constexpr size_t kNone = kPacketSize;  // no such field in this packet

struct FieldPositions {
  size_t StreamId = kNone;
  size_t Aspect = kNone;
};

bool HasPrefixAt(const uint8_t* packet, size_t offset) {
  // Three bytes from offset must lie inside the packet.
  return offset + kPesPrefixSize <= kPacketSize && packet[offset] == 0x00 && packet[offset + 1] == 0x00 &&
         packet[offset + 2] == 0x01;
}

FieldPositions FindFields(const uint8_t* packet) {
  FieldPositions fields;
  if (!(packet[1] & kPayloadUnitStartBit) || !(packet[3] & kPayloadBit)) return fields;
  size_t payload = kTsHeaderSize;
  if (packet[3] & kAdaptationBit) payload = kTsHeaderSize + 1 + packet[kAdaptationLengthOffset];
  // The stream id follows the prefix: payload + 3 must be a byte of the packet.
  if (!HasPrefixAt(packet, payload) || payload + kPesPrefixSize >= kPacketSize) return fields;
  fields.StreamId = payload + kPesPrefixSize;
  if (!IsVideoStreamId(packet[fields.StreamId])) return fields;
  const size_t headerLength = fields.StreamId + kPesHeaderLengthFromStreamId;
  if (headerLength >= kPacketSize) return fields;
  const size_t sequence = headerLength + 1 + packet[headerLength];
  // The aspect byte is the 8th of the sequence header: sequence + 7 inside the packet.
  if (!HasPrefixAt(packet, sequence) || sequence + kAspectByteFromSequenceHeader >= kPacketSize ||
      packet[sequence + kPesPrefixSize] != kSequenceHeaderCode)
    return fields;
  fields.Aspect = sequence + kAspectByteFromSequenceHeader;
  return fields;
}

constexpr size_t kScramblingByte = 3;
constexpr uint8_t kAspectNibble = 0xF0;

}  // namespace

void CountChanges(const uint8_t* before, const uint8_t* after, ChangeCounts& counts) {
  const FieldPositions fields = FindFields(before);
  bool aspect = false, relabel = false, scrambled = false, other = false;
  for (size_t at = 0; at < kPacketSize; ++at) {
    const uint8_t changed = before[at] ^ after[at];
    if (!changed) continue;
    if (at == kScramblingByte && (changed & kScramblingMask)) {
      scrambled = true;
      other = other || (changed & ~kScramblingMask);
    } else if (at == fields.StreamId) {
      relabel = true;
    } else if (at == fields.Aspect && (changed & kAspectNibble)) {
      aspect = true;
      other = other || (changed & ~kAspectNibble);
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
