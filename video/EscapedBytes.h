// A NAL unit's escaped bytes, in at most two pieces (what one transport
// packet held and what the next one holds), and the emulation-prevention rule
// as a decoder applies it, one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ambrelt::video {

// The two pieces read as one run of bytes; Second may be empty.
struct EscapedBytes {
  std::span<const uint8_t> First;
  std::span<const uint8_t> Second;
};

inline size_t Size(const EscapedBytes& bytes) { return bytes.First.size() + bytes.Second.size(); }

// i < Size(bytes).
inline uint8_t ByteAt(const EscapedBytes& bytes, size_t i) {
  return i < bytes.First.size() ? bytes.First[i] : bytes.Second[i - bytes.First.size()];
}

constexpr uint8_t kEscapeByte = 0x03;  // emulation_prevention_three_byte after 00 00

// Where the run of escaped bytes stands: zero bytes just read (0..2) and
// whether the byte before was an escape byte.
struct EscapeState {
  uint8_t Zeros = 0;
  bool AfterEscape = false;
};

enum class EscapeStep : uint8_t {
  kData,     // a byte of the payload
  kEscape,   // an escape byte the decoder drops
  kInvalid,  // 00 00 00/01/02 inside a NAL unit, or an escape byte before a byte above 03
};

inline EscapeStep StepEscape(EscapeState& state, uint8_t byte) {
  const bool guardedTooMuch = state.AfterEscape && byte > kEscapeByte;
  state.AfterEscape = false;
  if (state.Zeros == 2) {
    if (byte == kEscapeByte) {
      state.Zeros = 0;
      state.AfterEscape = true;
      return guardedTooMuch ? EscapeStep::kInvalid : EscapeStep::kEscape;
    }
    if (byte < kEscapeByte) return EscapeStep::kInvalid;
  }
  state.Zeros = byte != 0 ? 0 : static_cast<uint8_t>(state.Zeros < 2 ? state.Zeros + 1 : 2);
  return guardedTooMuch ? EscapeStep::kInvalid : EscapeStep::kData;
}

constexpr bool operator==(EscapeState a, EscapeState b) { return a.Zeros == b.Zeros && a.AfterEscape == b.AfterEscape; }

// The first byte at or after from where 00 00 00, 00 00 01 or 00 00 02 begins
// (the end of the NAL unit that holds from); Size(bytes) when no such
// sequence lies wholly inside the bytes.
inline size_t NalUnitEnd(const EscapedBytes& bytes, size_t from) {
  const size_t size = Size(bytes);
  for (size_t i = from; i + 2 < size; ++i) {
    if (ByteAt(bytes, i) == 0 && ByteAt(bytes, i + 1) == 0 && ByteAt(bytes, i + 2) < kEscapeByte) return i;
  }
  return size;
}

}  // namespace ambrelt::video
