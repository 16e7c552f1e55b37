// NAL unit headers in a video PES payload: which codec an access unit's first
// NAL unit names, and which units are the sequence parameter set. H.264 has a
// 1-byte header (forbidden_zero_bit, nal_ref_idc, nal_unit_type), HEVC a
// 2-byte one (forbidden_zero_bit, nal_unit_type, nuh_layer_id,
// nuh_temporal_id_plus1); the units that may begin an access unit cannot be
// mistaken for each other, nor for an MPEG-2 start code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "video/SpsAspect.h"

namespace ambrelt::video {

constexpr size_t kH264NalHeaderSize = 1;
constexpr size_t kHevcNalHeaderSize = 2;

constexpr uint8_t kH264Aud = 0x09;        // nal_ref_idc 0, access unit delimiter
constexpr uint8_t kH264Sei = 0x06;        // nal_ref_idc 0, SEI
constexpr uint8_t kH264TypeMask = 0x1F;
constexpr uint8_t kH264RefIdcMask = 0x60;
constexpr uint8_t kH264ForbiddenBit = 0x80;
constexpr uint8_t kH264SpsType = 7;
constexpr uint8_t kH264LastSliceType = 5;  // types 1..5 carry slices

constexpr uint8_t kHevcVpsType = 32;
constexpr uint8_t kHevcSpsType = 33;
constexpr uint8_t kHevcAudType = 35;
constexpr uint8_t kHevcPrefixSeiType = 39;
constexpr uint8_t kHevcLastVclType = 31;  // types 0..31 carry slices or are reserved for them

constexpr uint8_t kHevcTemporalIdMask = 0x07;  // nuh_temporal_id_plus1, the second byte's low bits

inline uint8_t HevcNalType(uint8_t first) { return static_cast<uint8_t>((first >> 1) & 0x3F); }
// forbidden_zero_bit 0, nuh_layer_id 0 and nuh_temporal_id_plus1 not 0.
inline bool IsHevcBaseLayerHeader(uint8_t first, uint8_t second) {
  return (first & 0x81) == 0 && (second & 0xF8) == 0 && (second & 0x07) != 0;
}
inline bool IsH264Header(uint8_t first) { return (first & kH264ForbiddenBit) == 0; }

// The codec whose access unit may begin with a NAL unit with this header: an
// access unit delimiter, an SPS, an SEI, or (HEVC) a VPS.
inline std::optional<VideoCodec> AccessUnitCodec(uint8_t first, uint8_t second) {
  const bool h264Sps = IsH264Header(first) && (first & kH264TypeMask) == kH264SpsType && (first & kH264RefIdcMask) != 0;
  if (first == kH264Aud || first == kH264Sei || h264Sps) return VideoCodec::kH264;
  if (!IsHevcBaseLayerHeader(first, second)) return std::nullopt;
  switch (HevcNalType(first)) {
    case kHevcAudType: case kHevcVpsType: case kHevcSpsType: case kHevcPrefixSeiType:
      return VideoCodec::kHevc;
    default:
      return std::nullopt;
  }
}

enum class NalRole : uint8_t { kSps, kStop, kOther };  // kStop: a slice, or a header no stream has

// What a NAL unit of a stream of codec is to the search for its SPS: the SPS
// (HEVC: of the base layer), a slice (the SPS of this access unit came
// before), or another unit to step over.
inline NalRole RoleOf(VideoCodec codec, uint8_t first, uint8_t second) {
  if (codec == VideoCodec::kH264) {
    if (!IsH264Header(first)) return NalRole::kStop;
    const uint8_t type = first & kH264TypeMask;
    // An SPS has nal_ref_idc above 0: with 0 the byte is no SPS header (an MPEG-2 slice start, say).
    if (type == kH264SpsType) return (first & kH264RefIdcMask) != 0 ? NalRole::kSps : NalRole::kOther;
    return (type >= 1 && type <= kH264LastSliceType) ? NalRole::kStop : NalRole::kOther;
  }
  if ((first & 0x80) != 0) return NalRole::kStop;
  const uint8_t type = HevcNalType(first);
  if (type <= kHevcLastVclType) return NalRole::kStop;
  if (type == kHevcSpsType && IsHevcBaseLayerHeader(first, second)) return NalRole::kSps;
  return NalRole::kOther;
}

inline size_t NalHeaderSize(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? kH264NalHeaderSize : kHevcNalHeaderSize;
}

}  // namespace ambrelt::video
