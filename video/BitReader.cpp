// Bits, flags and Exp-Golomb codes from escaped bytes.
#include "video/BitReader.h"

namespace ambrelt::video {

namespace {

constexpr unsigned kMaxLeadingZeros = 31;  // ue(v) values stay below 2^32 - 1

// The byte at reader.At is new: passes it through the escape rule and steps
// over it when it is an escape byte.
void EnterByte(BitReader& reader) {
  while (reader.At < reader.End && StepEscape(reader.Escapes, ByteAt(reader.Bytes, reader.At)) == EscapeStep::kEscape)
    ++reader.At;
}

uint32_t ReadBit(BitReader& reader) {
  if (reader.At >= reader.End) {
    reader.Overrun = true;
    return 0;
  }
  const uint32_t bit = (ByteAt(reader.Bytes, reader.At) >> (7 - reader.Bit)) & 1u;
  ++reader.BitsRead;
  if (++reader.Bit == 8) {
    reader.Bit = 0;
    ++reader.At;
    EnterByte(reader);
  }
  return bit;
}

}  // namespace

BitReader StartReading(EscapedBytes bytes, size_t begin, size_t end) {
  BitReader reader;
  reader.Bytes = bytes;
  reader.At = begin;
  reader.End = end < Size(bytes) ? end : Size(bytes);
  EnterByte(reader);
  return reader;
}

uint32_t ReadBits(BitReader& reader, unsigned count) {
  // The bits of each byte are taken together: a field rarely spans more than two.
  uint64_t value = 0;
  while (count > 0) {
    if (reader.At >= reader.End) {
      reader.Overrun = true;
      return static_cast<uint32_t>(value << count);  // bits past the end count as 0
    }
    const unsigned left = 8 - reader.Bit;
    const unsigned take = count < left ? count : left;
    const uint32_t bits = (uint32_t{ByteAt(reader.Bytes, reader.At)} >> (left - take)) & ((1u << take) - 1);
    value = (value << take) | bits;
    reader.BitsRead += take;
    reader.Bit = static_cast<uint8_t>(reader.Bit + take);
    count -= take;
    if (reader.Bit == 8) {
      reader.Bit = 0;
      ++reader.At;
      EnterByte(reader);
    }
  }
  return static_cast<uint32_t>(value);
}

bool ReadFlag(BitReader& reader) { return ReadBit(reader) != 0; }

void SkipBits(BitReader& reader, uint32_t count) {
  constexpr unsigned kChunk = 32;
  while (count > 0 && !reader.Overrun) {
    const unsigned chunk = count < kChunk ? count : kChunk;
    ReadBits(reader, chunk);
    count -= chunk;
  }
}

uint32_t ReadUe(BitReader& reader) {
  unsigned zeros = 0;
  while (ReadBit(reader) == 0) {
    if (reader.Overrun) return 0;
    if (++zeros > kMaxLeadingZeros) {
      reader.Invalid = true;
      return 0;
    }
  }
  return ((uint32_t{1} << zeros) - 1) + ReadBits(reader, zeros);
}

int32_t ReadSe(BitReader& reader) {
  const uint32_t code = ReadUe(reader);
  // 2k - 1 is k, 2k is -k.
  return (code & 1u) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
}

}  // namespace ambrelt::video
