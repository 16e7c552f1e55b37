// A transport packet is its 188 bytes: the fields the patcher and the host
// read, named after the transport-stream syntax, and the PES codes they look
// for. What a video payload holds is the video layer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "interface/HostInterface.h"

namespace ambrelt {

using TsPacket = std::span<uint8_t, kPacketSize>;
using ConstTsPacket = std::span<const uint8_t, kPacketSize>;

constexpr uint8_t kSyncByte = 0x47;
constexpr size_t kTsHeaderSize = 4;

// Byte 1.
constexpr uint8_t kTransportErrorBit = 0x80;
constexpr uint8_t kPayloadUnitStartBit = 0x40;
// Byte 3.
constexpr size_t kScramblingByte = 3;
constexpr uint8_t kScramblingMask = 0xC0;   // transport_scrambling_control, 2 bits
constexpr uint8_t kScrambledMark = 0x40;    // the low scrambling bit: the field reads 01
constexpr uint8_t kAdaptationBit = 0x20;
constexpr uint8_t kPayloadBit = 0x10;
constexpr size_t kAdaptationLengthOffset = 4;
constexpr uint8_t kContinuityCounterMask = 0x0F;

constexpr uint16_t kPidMask = 0x1FFF;
constexpr size_t kPidCount = size_t{kPidMask} + 1;  // every 13-bit PID
// Valid PIDs are 1 to 8190: 0 and 0x1FFF (the null packet PID) are refused.
constexpr uint16_t kPidLimit = 0x1FFF;
constexpr bool IsValidPid(uint32_t pid) { return pid != 0 && pid < kPidLimit; }

// PES packet start: 00 00 01 (packet_start_code_prefix), then the stream id.
constexpr size_t kPesPrefixSize = 3;
constexpr uint8_t kStartCodePrefix[kPesPrefixSize] = {0x00, 0x00, 0x01};
constexpr uint8_t kStreamIdPrivate1 = 0xBD;
constexpr uint8_t kStreamIdAudioFirst = 0xC0;  // MPEG audio 0xC0..0xDF
constexpr uint8_t kStreamIdAudioLast = 0xDF;
constexpr uint8_t kStreamIdVideoFirst = 0xE0;  // video 0xE0..0xEF
constexpr uint8_t kStreamIdVideoLast = 0xEF;
constexpr size_t kPesHeaderLengthFromStreamId = 5;  // PES_header_data_length follows the stream id by 5

// 13-bit packet identifier from bytes 1 and 2.
inline uint16_t Pid(ConstTsPacket packet) {
  return static_cast<uint16_t>(((packet[1] << 8) | packet[2]) & kPidMask);
}
// 1 bit: the packet starts a PES packet or a section.
inline bool PayloadUnitStart(ConstTsPacket packet) { return (packet[1] & kPayloadUnitStartBit) != 0; }
// 2 bits: 0 means not scrambled.
inline uint8_t ScramblingControl(ConstTsPacket packet) { return static_cast<uint8_t>(packet[kScramblingByte] >> 6); }
// 1 bit each: an adaptation field, a payload follow the header.
inline bool HasAdaptationField(ConstTsPacket packet) { return (packet[kScramblingByte] & kAdaptationBit) != 0; }
inline bool HasPayload(ConstTsPacket packet) { return (packet[kScramblingByte] & kPayloadBit) != 0; }
// 4 bits: one higher in each packet of a PID that carries a payload.
inline uint8_t ContinuityCounter(ConstTsPacket packet) { return packet[kScramblingByte] & kContinuityCounterMask; }
// 8 bits: the adaptation field's length, when byte 3 announces one.
inline uint8_t AdaptationFieldLength(ConstTsPacket packet) { return packet[kAdaptationLengthOffset]; }

// Sets the low scrambling bit: the field reads 01, and the patcher never touches the packet again.
inline void MarkScrambled(TsPacket packet) { packet[kScramblingByte] |= kScrambledMark; }

inline bool IsVideoStreamId(uint8_t id) { return id >= kStreamIdVideoFirst && id <= kStreamIdVideoLast; }
inline bool IsAudioStreamId(uint8_t id) { return id >= kStreamIdAudioFirst && id <= kStreamIdAudioLast; }
// A clean PES start, the one that ends the wait of SCRAMBLEDFLAG: MPEG audio, video or private stream 1.
inline bool IsCleanPesStartId(uint8_t id) {
  return IsAudioStreamId(id) || IsVideoStreamId(id) || id == kStreamIdPrivate1;
}

}  // namespace ambrelt
