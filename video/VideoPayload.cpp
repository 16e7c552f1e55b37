// Start codes in a video payload: MPEG-2's own, the access unit delimiter and
// the sequence parameter set of H.264 and HEVC.
#include "video/VideoPayload.h"

#include <cstring>

#include "video/NalHeader.h"

namespace ambrelt::video {

namespace {

constexpr uint8_t kLongStartCode[] = {0x00, 0x00, 0x00, 0x01};  // zero_byte and the start code
constexpr size_t kLongStartCodeSize = sizeof kLongStartCode;

bool OpensWithLongStartCode(std::span<const uint8_t> payload) {
  return payload.size() >= kLongStartCodeSize && std::memcmp(payload.data(), kLongStartCode, kLongStartCodeSize) == 0;
}

// 00 00 0x (x < 3) at at: a start code or a zero_byte begins there. at + 2 < payload.size().
bool NalUnitEndsAt(std::span<const uint8_t> payload, size_t at) {
  return payload[at] == 0 && payload[at + 1] == 0 && payload[at + 2] <= 0x02;
}

// An access unit delimiter's payload byte: primary_pic_type (H.264) or
// pic_type (HEVC) in 3 bits, then the stop bit and four zero bits.
constexpr uint8_t kAudTrailingMask = 0x1F;
constexpr uint8_t kAudTrailing = 0x10;
constexpr unsigned kAudTypeShift = 5;
constexpr uint8_t kHevcLastPicType = 2;

}  // namespace

size_t SequenceHeaderAspectByte(std::span<const uint8_t> payload) {
  // The aspect byte, 7 past the code's first byte, must be one of payload's.
  if (payload.size() <= kAspectByteFromSequenceHeader) return kNoAspectByte;
  if (payload[0] != 0x00 || payload[1] != 0x00 || payload[2] != 0x01 || payload[3] != kSequenceHeaderCode)
    return kNoAspectByte;
  return kAspectByteFromSequenceHeader;
}

bool HoldsMpeg2Code(std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  // A 0x01 at one, two zeros before it and the code byte after it, inside the bytes.
  for (size_t from = kStartCodeSize - 1; from + 1 < size;) {
    const void* found = std::memchr(data + from, 0x01, size - 1 - from);
    if (!found) return false;
    const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    from = one + 1;
    if (data[one - 1] != 0 || data[one - 2] != 0) continue;
    const uint8_t code = data[one + 1];
    if (code == kSequenceHeaderCode || code == kExtensionStartCode || code == kGroupStartCode) return true;
    // temporal_reference's high bits after a picture start: a byte with
    // nuh_temporal_id_plus1 above 0 also ends an HEVC TRAIL_N header (of any layer).
    if (code == kPictureStartCode && one + 2 < size && (data[one + 2] & kHevcTemporalIdMask) == 0) return true;
  }
  return false;
}

VideoKind DelimitedKind(std::span<const uint8_t> payload) {
  if (!OpensWithLongStartCode(payload)) return VideoKind::kUnknown;
  const std::span<const uint8_t> nal = payload.subspan(kLongStartCodeSize);
  // H.264: the header 09 (nal_ref_idc 0), one byte, then the next start code.
  if (nal.size() >= 1 + 1 + kStartCodeSize && nal[0] == kH264Aud && (nal[1] & kAudTrailingMask) == kAudTrailing &&
      NalUnitEndsAt(nal, 2))
    return VideoKind::kH264;
  // HEVC: a base-layer header of type 35, one byte with pic_type 0..2, then the next start code.
  if (nal.size() >= kHevcNalHeaderSize + 1 + kStartCodeSize && HevcNalType(nal[0]) == kHevcAudType &&
      IsHevcBaseLayerHeader(nal[0], nal[1]) && (nal[2] & kAudTrailingMask) == kAudTrailing &&
      (nal[2] >> kAudTypeShift) <= kHevcLastPicType && NalUnitEndsAt(nal, 3))
    return VideoKind::kHevc;
  return VideoKind::kUnknown;
}

std::optional<SpsStart> FindSps(std::span<const uint8_t> payload, VideoKind kind) {
  // The first NAL unit's header byte, after the start code, lies inside.
  if (kind == VideoKind::kMpeg2 || payload.size() <= kLongStartCodeSize || !OpensWithLongStartCode(payload))
    return std::nullopt;
  const std::optional<VideoCodec> codec = AccessUnitCodec(payload[4], payload.size() > 5 ? payload[5] : 0);
  if (!codec || (kind != VideoKind::kUnknown && KindOf(*codec) != kind)) return std::nullopt;
  // The first start code sits at 1 (after the zero_byte). i + 3, the header's
  // first byte, stays inside; its second byte is read only when inside too.
  for (size_t i = 1; i + kStartCodeSize < payload.size(); ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    const size_t header = i + kStartCodeSize;
    const uint8_t first = payload[header];
    const uint8_t second = header + 1 < payload.size() ? payload[header + 1] : 0;
    switch (RoleOf(*codec, first, second)) {
      case NalRole::kStop: return std::nullopt;
      case NalRole::kOther: break;
      case NalRole::kSps:
        // A parameter set carries the zero_byte before its start code.
        if (payload[i - 1] != 0) return std::nullopt;
        return SpsStart{*codec, header + NalHeaderSize(*codec)};
    }
    i = header;
  }
  return std::nullopt;
}

}  // namespace ambrelt::video
