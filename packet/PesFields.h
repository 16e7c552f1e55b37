// Where the fields of a PES start lie in a packet: the payload, the stream id,
// the header-length byte and the first byte of the PES payload. Every offset
// is checked against the bytes left, so a caller that gets one may read (or
// write) it without a check of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packet/TsPacket.h"

namespace ambrelt {

constexpr size_t kNoField = kPacketSize;  // the packet has no such field

// The last offsets at which each field still fits inside the packet.
constexpr size_t kLastPesPayloadOffset = kPacketSize - 1 - kPesPrefixSize;  // 184: prefix and stream id up to 187
constexpr size_t kLastHeaderLengthOffset = kPacketSize - 1;                 // 187: the length byte itself

// The first payload byte: after the header, or after the adaptation field
// when one comes first. kNoField when that leaves no room for a PES prefix
// and a stream id.
inline size_t PesPayloadOffset(ConstTsPacket packet) {
  if (!HasAdaptationField(packet)) return kTsHeaderSize;
  const size_t offset = kTsHeaderSize + 1 + AdaptationFieldLength(packet);
  return offset > kLastPesPayloadOffset ? kNoField : offset;
}

// The first payload byte of any packet: after the adaptation field when one
// comes first; kPacketSize when the packet carries no payload, or when the
// adaptation field's length runs past the packet.
inline size_t PayloadStartOffset(ConstTsPacket packet) {
  if (!HasPayload(packet)) return kPacketSize;
  if (!HasAdaptationField(packet)) return kTsHeaderSize;
  const size_t offset = kTsHeaderSize + 1 + AdaptationFieldLength(packet);
  return offset < kPacketSize ? offset : kPacketSize;
}

// 00 00 01 at offset; offset comes from PesPayloadOffset, so offset + 2 lies inside the packet.
inline bool HasPesPrefix(ConstTsPacket packet, size_t offset) {
  return packet[offset] == kStartCodePrefix[0] && packet[offset + 1] == kStartCodePrefix[1] &&
         packet[offset + 2] == kStartCodePrefix[2];
}

// The stream id follows the prefix at payload (at most 184 + 3 = 187).
constexpr size_t StreamIdOffset(size_t payload) { return payload + kPesPrefixSize; }

// The first byte of the PES payload of the PES header whose stream id is at
// streamId: past the packet's end (up to 187 + 1 + 255) when the header says
// so; kNoField when the header-length byte itself lies outside.
inline size_t PesDataOffset(ConstTsPacket packet, size_t streamId) {
  const size_t headerLength = streamId + kPesHeaderLengthFromStreamId;
  if (headerLength > kLastHeaderLengthOffset) return kNoField;
  return headerLength + 1 + packet[headerLength];
}

}  // namespace ambrelt
