// What the payload of a video PES packet holds, told from its start codes: an
// MPEG-2 sequence header whose aspect code the patch sets, or an access unit
// of H.264 or HEVC video and its sequence parameter set. Bytes mean more than
// one thing (00 00 01 27 is an H.264 SPS header and the MPEG-2 slice of
// macroblock row 39), so the kind of video is learnt only from codes that can
// be nothing else, and an SPS is taken only where the standards put one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "video/SpsAspect.h"

namespace ambrelt::video {

// What the video of a PID has shown itself to be.
enum class VideoKind : uint8_t { kUnknown, kMpeg2, kH264, kHevc };

constexpr VideoKind KindOf(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? VideoKind::kH264 : VideoKind::kHevc;
}

// MPEG-2 video start codes, the byte after 00 00 01.
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kGroupStartCode = 0xB8;

// The sequence header: 00 00 01 B3, 12 bits of width, 12 of height, then the
// byte whose high nibble is aspect_ratio_information, low nibble frame_rate_code.
constexpr size_t kStartCodeSize = 3;  // 00 00 01
constexpr size_t kAspectByteFromSequenceHeader = 7;
constexpr uint8_t kAspectCode16x9 = 3;
constexpr uint8_t kAspectCode4x3 = 2;
constexpr uint8_t kAspectCode221x1 = 4;
constexpr unsigned kAspectShift = 4;
constexpr uint8_t kAspectMask = 0xF0;
constexpr uint8_t kFrameRateMask = 0x0F;

constexpr size_t kNoAspectByte = SIZE_MAX;

// The index of the aspect byte of a sequence header that opens payload, when
// that byte is one of payload's (payload holds 8 bytes or more); kNoAspectByte otherwise.
size_t SequenceHeaderAspectByte(std::span<const uint8_t> payload);

// Whether bytes hold a start code that only MPEG-2 video has: a sequence
// header, an extension or a group of pictures (codes whose top bit is the
// forbidden_zero_bit of a NAL unit header), or a picture start whose next
// byte no HEVC NAL unit header has as its second (nuh_temporal_id_plus1 0).
bool HoldsMpeg2Code(std::span<const uint8_t> bytes);

// The codec that an access unit delimiter opening payload behind the 4-byte
// start code proves (the delimiter whole, its NAL unit ended by the next
// start code); kUnknown without one.
VideoKind DelimitedKind(std::span<const uint8_t> payload);

struct SpsStart {
  VideoCodec Codec;
  size_t Payload;  // index of the first byte after the SPS's NAL unit header
};

// The SPS of the access unit that opens payload, as the standards place one:
// the payload begins with the 4-byte start code 00 00 00 01, whose NAL unit
// may begin an access unit and names the codec (kind's, once kind is known;
// never for MPEG-2); units other than slices are stepped over, a slice ends
// the search; the SPS has the 4-byte start code too.
std::optional<SpsStart> FindSps(std::span<const uint8_t> payload, VideoKind kind);

}  // namespace ambrelt::video
