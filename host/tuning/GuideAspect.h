// What the broadcaster's programme guide says of the picture's shape: the
// component descriptor of a service's present event in the EIT (stream
// content 1 MPEG-2, 5 H.264, 9 HEVC video, and its component type), held
// against what the video's own headers say.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ambrelt::host {

enum class PictureShape : uint8_t { k4x3, k16x9, kWiderThan16x9 };

// One video component of the present event, as its descriptor gives it.
struct GuideVideo {
  uint8_t StreamContent = 0;  // 4 bits (stream_content_ext in the 4 bits above it for HEVC)
  uint8_t ComponentType = 0;
  PictureShape Shape = PictureShape::k4x3;
};

// The shape a video component type says; none for audio, subtitles and reserved values.
std::optional<PictureShape> ShapeOfComponent(uint8_t streamContentByte, uint8_t componentType);

// "4:3", "16:9", "wider than 16:9"
const char* PictureShapeName(PictureShape shape);

// The shape of a display aspect (width / height): within 5 % of 4:3, of 16:9,
// or wider than 16:9 by more; none between or below.
std::optional<PictureShape> ShapeOfAspect(double displayAspect);

// What the video's own headers say, as a shape: the MPEG-2 sequence headers
// (when they agree) or the first parameter set's display aspect; none when
// neither was seen or says.
struct StreamSightings;
std::optional<PictureShape> ShapeOfVideo(const StreamSightings& seen);
// "sequence headers" or "sequence parameter sets": what ShapeOfVideo read.
const char* VideoHeadersName(const StreamSightings& seen);

// 16:9 or wider: what the keyword 16:9 asks for.
inline bool IsWide(PictureShape shape) { return shape != PictureShape::k4x3; }

// The coded frame an active_format code implies: 13 (4:3 with 14:9 shot and
// protected) a 4:3 frame, 14 and 15 (16:9 with 14:9 or 4:3 protected) a
// 16:9 frame; none for the codes that fit either frame.
std::optional<PictureShape> FrameShapeOfAfd(uint8_t activeFormat);
// "16:9 with 4:3 shot and protected", ... for an active_format code.
std::string AfdName(uint8_t activeFormat);
// The code most seen among counts (16 of them), and how often; none when none was seen.
std::optional<uint8_t> MostSeenAfd(const std::array<uint64_t, 16>& counts);

// "the programme guide's present event says 16:9 (component descriptor,
// stream_content 1, component_type 0x03)"
std::string GuideText(const GuideVideo& guide);

}  // namespace ambrelt::host
