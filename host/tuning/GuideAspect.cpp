// The video component types of the DVB service information, by stream content.
#include "host/tuning/GuideAspect.h"

#include <array>
#include <cmath>

#include "host/text/Words.h"
#include "host/tuning/StreamSightings.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

constexpr uint8_t kContentMpeg2Video = 0x1;
constexpr uint8_t kContentH264Video = 0x5;
constexpr uint8_t kContentHevcVideo = 0x9;  // with stream_content_ext 0
constexpr uint8_t kContentMask = 0x0F;
constexpr uint8_t kContentExtShift = 4;
constexpr uint8_t kLastHevcVideoType = 0x07;   // HD and UHD, 50 and 60 Hz: all 16:9
constexpr uint8_t kFirstCyclicType = 0x01;     // MPEG-2 and H.264 repeat 4:3, 16:9 (pan), 16:9, wider per rate and size
constexpr uint8_t kLastCyclicType = 0x10;
constexpr double kShapeTolerance = 0.05;

}  // namespace

std::optional<PictureShape> ShapeOfComponent(uint8_t streamContentByte, uint8_t componentType) {
  const uint8_t content = streamContentByte & kContentMask;
  const uint8_t extension = streamContentByte >> kContentExtShift;
  if (content == kContentHevcVideo)
    return extension == 0 && componentType <= kLastHevcVideoType ? std::optional(PictureShape::k16x9) : std::nullopt;
  if ((content != kContentMpeg2Video && content != kContentH264Video) || componentType < kFirstCyclicType ||
      componentType > kLastCyclicType)
    return std::nullopt;
  // Four in a row: 4:3, 16:9 with pan vectors, 16:9, wider than 16:9.
  const int place = (componentType - kFirstCyclicType) % 4;
  // H.264 leaves the pan-vector places, and HD 4:3, reserved.
  if (content == kContentH264Video && (place == 1 || (componentType > 0x08 && place == 0))) return std::nullopt;
  if (place == 0) return PictureShape::k4x3;
  return place == 3 ? PictureShape::kWiderThan16x9 : PictureShape::k16x9;
}

const char* PictureShapeName(PictureShape shape) {
  switch (shape) {
    case PictureShape::k4x3: return "4:3";
    case PictureShape::k16x9: return "16:9";
    default: return "wider than 16:9";
  }
}

std::optional<PictureShape> ShapeOfAspect(double displayAspect) {
  if (std::fabs(displayAspect / (4.0 / 3) - 1) <= kShapeTolerance) return PictureShape::k4x3;
  if (std::fabs(displayAspect / (16.0 / 9) - 1) <= kShapeTolerance) return PictureShape::k16x9;
  if (displayAspect > (16.0 / 9) * (1 + kShapeTolerance)) return PictureShape::kWiderThan16x9;
  return std::nullopt;
}

std::optional<PictureShape> ShapeOfVideo(const StreamSightings& seen) {
  if (seen.FirstSequenceHeader) {
    if (MixedAspect(seen)) return std::nullopt;
    switch (seen.FirstSequenceHeader->AspectCode) {
      case video::kAspectCode4x3: return PictureShape::k4x3;
      case video::kAspectCode16x9: return PictureShape::k16x9;
      case video::kAspectCode221x1: return PictureShape::kWiderThan16x9;
      default: return std::nullopt;
    }
  }
  if (!seen.Sps.First || DisplayAspect(*seen.Sps.First) == 0) return std::nullopt;
  return ShapeOfAspect(DisplayAspect(*seen.Sps.First));
}

const char* VideoHeadersName(const StreamSightings& seen) {
  return seen.FirstSequenceHeader ? "sequence headers" : "sequence parameter sets";
}

std::optional<PictureShape> FrameShapeOfAfd(uint8_t activeFormat) {
  switch (activeFormat) {
    case 13: return PictureShape::k4x3;
    case 14:
    case 15: return PictureShape::k16x9;
    default: return std::nullopt;
  }
}

std::string AfdName(uint8_t activeFormat) {
  switch (activeFormat) {
    case 2: return "16:9 box at the top";
    case 3: return "14:9 box at the top";
    case 4: return "a box wider than 16:9, centred";
    case 8: return "the coded frame";
    case 9: return "4:3, centred";
    case 10: return "16:9, centred";
    case 11: return "14:9, centred";
    case 13: return "4:3 with 14:9 shot and protected";
    case 14: return "16:9 with 14:9 shot and protected";
    case 15: return "16:9 with 4:3 shot and protected";
    default: return "reserved";
  }
}

std::optional<uint8_t> MostSeenAfd(const std::array<uint64_t, 16>& counts) {
  std::optional<uint8_t> most;
  for (uint8_t code = 0; code < counts.size(); ++code)
    if (counts[code] && (!most || counts[code] > counts[*most])) most = code;
  return most;
}

std::string GuideText(const GuideVideo& guide) {
  return std::string("the programme guide's present event says ") + PictureShapeName(guide.Shape) +
         " (its component descriptor: stream_content " + std::to_string(guide.StreamContent & kContentMask) +
         ", component_type " + Hex8(guide.ComponentType) + ")";
}

}  // namespace ambrelt::host
