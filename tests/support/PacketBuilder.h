// Builds one 188-byte transport packet from a few named choices, and says
// where the bytes the patcher edits lie.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ambrelt::testing {

using Packet = std::array<uint8_t, 188>;

struct PacketShape {
  uint16_t pid = 0x100;
  uint8_t sync = 0x47;
  bool start = true;                        // payload_unit_start_indicator
  bool error = false;                       // transport_error_indicator
  uint8_t scrambling = 0;                   // transport_scrambling_control, 2 bits
  bool payload = true;
  std::optional<uint8_t> adaptationLength;  // an adaptation field of this length
  bool pes = true;                          // 00 00 01 at the payload start
  uint8_t streamId = 0xE0;
  uint8_t pesHeaderLength = 5;              // PES_header_data_length
  uint8_t gapBeforeSequenceHeader = 0;      // payload bytes before the sequence header
  bool sequenceHeader = true;
  uint8_t aspectByte = 0x23;                // aspect 2 (4:3), frame rate 3 (25 Hz)
};

struct BuiltPacket {
  Packet bytes;
  size_t streamIdAt;  // 0 when there is no PES start
  size_t aspectAt;    // 0 when there is no sequence header inside the packet
};

inline BuiltPacket BuildPacket(const PacketShape& shape) {
  BuiltPacket built{};
  Packet& p = built.bytes;
  p.fill(0xFF);
  p[0] = shape.sync;
  p[1] = static_cast<uint8_t>((shape.error ? 0x80 : 0) | (shape.start ? 0x40 : 0) | ((shape.pid >> 8) & 0x1F));
  p[2] = static_cast<uint8_t>(shape.pid);
  p[3] = static_cast<uint8_t>((shape.scrambling << 6) | (shape.adaptationLength ? 0x20 : 0) | (shape.payload ? 0x10 : 0) | 0x07);
  size_t at = 4;
  if (shape.adaptationLength) {
    p[4] = *shape.adaptationLength;
    if (*shape.adaptationLength > 0) p[5] = 0x00;  // no adaptation flags, stuffing follows
    at = 5 + *shape.adaptationLength;
  }
  if (!shape.pes || !shape.payload) return built;
  auto put = [&](uint8_t byte) {
    if (at < p.size()) p[at] = byte;
    ++at;
  };
  put(0x00), put(0x00), put(0x01);
  built.streamIdAt = at;
  put(shape.streamId);
  put(0x00), put(0x00);  // PES_packet_length: unbounded
  put(0x80), put(0x80);  // marker bits, PTS present
  put(shape.pesHeaderLength);
  for (int i = 0; i < shape.pesHeaderLength; ++i) put(0x21);
  for (int i = 0; i < shape.gapBeforeSequenceHeader; ++i) put(0x42);
  if (!shape.sequenceHeader) return built;
  put(0x00), put(0x00), put(0x01), put(0xB3);
  put(0x2D), put(0x02), put(0x40);  // 720 x 576
  if (at < p.size()) built.aspectAt = at;
  put(shape.aspectByte);
  put(0x01), put(0x02);
  return built;
}

}  // namespace ambrelt::testing
