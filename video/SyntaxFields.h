// The fields of the standards' syntax tables as they write them: u(n), ue(v)
// and se(v), each with the range its semantics allow. A value outside its
// range marks the reader invalid (the bits are then no such structure); once
// the bytes have run out nothing is checked, as nothing is known.
#pragma once

#include <cstdint>

#include "video/BitReader.h"

namespace ambrelt::video {

inline void Require(BitReader& reader, bool inRange) {
  if (!inRange && !reader.Overrun) reader.Invalid = true;
}

// u(bits), any value.
inline uint32_t U(BitReader& reader, unsigned bits) { return ReadBits(reader, bits); }
// u(bits) in [min, max].
inline uint32_t U(BitReader& reader, unsigned bits, uint32_t min, uint32_t max) {
  const uint32_t value = ReadBits(reader, bits);
  Require(reader, value >= min && value <= max);
  return value;
}
// u(1).
inline bool Flag(BitReader& reader) { return ReadFlag(reader); }
// A flag whose value the standard fixes (reserved bits, a constraint).
inline bool FlagIs(BitReader& reader, bool required) {
  const bool value = ReadFlag(reader);
  Require(reader, value == required);
  return value;
}
// value held to [min, max]; min when out of range, so that a count read
// from it bounds the loops after it.
template <typename Value>
Value InRange(BitReader& reader, Value value, Value min, Value max) {
  const bool inRange = value >= min && value <= max;
  Require(reader, inRange);
  return inRange ? value : min;
}
// ue(v) in [min, max].
inline uint32_t Ue(BitReader& reader, uint32_t min, uint32_t max) { return InRange(reader, ReadUe(reader), min, max); }
// ue(v), any value below 2^32 - 1.
inline uint32_t Ue(BitReader& reader) { return ReadUe(reader); }
// se(v) in [min, max].
inline int32_t Se(BitReader& reader, int32_t min, int32_t max) { return InRange(reader, ReadSe(reader), min, max); }
inline int32_t Se(BitReader& reader) { return ReadSe(reader); }

// True while the fields read so far are valid: loops over counts stop when not.
inline bool Readable(const BitReader& reader) { return !reader.Invalid && !reader.Overrun; }

// rbsp_trailing_bits() and what may follow them before the NAL unit's end:
// the stop bit (after at most 7 stray zero bits), zero bits to the byte's
// end, then only zero bytes (the zero_byte of a next start code,
// trailing_zero_8bits) up to the reader's end.
bool TrailingBitsEnd(BitReader& reader);

}  // namespace ambrelt::video
