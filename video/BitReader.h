// Reads the bits of a NAL unit's payload from its escaped bytes, dropping
// emulation-prevention bytes, and knows the byte and bit of every bit it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/EscapedBytes.h"

namespace ambrelt::video {

struct BitReader {
  EscapedBytes Bytes;
  size_t At = 0;          // the escaped byte that holds the next bit (never an escape byte)
  size_t End = 0;         // one past the last byte that may be read
  uint8_t Bit = 0;        // bits of the byte at At already read, 0..7
  EscapeState Escapes{};  // the escape rule up to and including the byte at At
  uint32_t BitsRead = 0;  // payload bits read so far, escape bytes not counted
  bool Overrun = false;   // a read went past End: the bits read then count as 0
  bool Invalid = false;   // an Exp-Golomb code of more than 32 bits
};

// A reader at byte begin (the first byte after the NAL unit header) that
// stops at end.
BitReader StartReading(EscapedBytes bytes, size_t begin, size_t end);

// u(count), count <= 32, most significant bit first.
uint32_t ReadBits(BitReader& reader, unsigned count);
bool ReadFlag(BitReader& reader);
void SkipBits(BitReader& reader, uint32_t count);
// ue(v) and se(v): Exp-Golomb codes of up to 32 bits.
uint32_t ReadUe(BitReader& reader);
int32_t ReadSe(BitReader& reader);

// The byte and the mask of the bit the next read takes; At == End when none is left.
struct BitPlace {
  size_t At;
  uint8_t Mask;
};
inline BitPlace NextBitPlace(const BitReader& reader) {
  return BitPlace{reader.At, static_cast<uint8_t>(0x80u >> reader.Bit)};
}

}  // namespace ambrelt::video
