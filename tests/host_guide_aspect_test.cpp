// The programme guide's video component types, by stream content, and the
// shape of a display aspect.
#include "host/tuning/GuideAspect.h"

#include <gtest/gtest.h>

namespace ambrelt::host {
namespace {

TEST(HostGuideAspectTest, TheShapeEachComponentTypeSays) {
  struct Case {
    uint8_t Content, Type;
    std::optional<PictureShape> Shape;
  };
  using enum PictureShape;
  const Case cases[] = {
      {0x01, 0x01, k4x3},           {0x01, 0x02, k16x9},         {0x01, 0x03, k16x9},
      {0x01, 0x04, kWiderThan16x9}, {0x01, 0x05, k4x3},          {0x01, 0x09, k4x3},  // MPEG-2 HD 4:3
      {0x01, 0x0B, k16x9},          {0x01, 0x10, kWiderThan16x9}, {0x01, 0x00, std::nullopt},
      {0x01, 0x11, std::nullopt},   {0xF1, 0x03, k16x9},          // the reserved bits above stream_content
      {0x05, 0x01, k4x3},           {0x05, 0x02, std::nullopt},  {0x05, 0x03, k16x9},
      {0x05, 0x04, kWiderThan16x9}, {0x05, 0x09, std::nullopt},  {0x05, 0x0B, k16x9},
      {0x05, 0x0C, kWiderThan16x9}, {0x05, 0x0D, std::nullopt},  {0x05, 0x0F, k16x9},
      {0x09, 0x00, k16x9},          {0x09, 0x07, k16x9},         {0x09, 0x08, std::nullopt},
      {0x19, 0x00, std::nullopt},   // HEVC's stream_content_ext 1: not video
      {0x02, 0x03, std::nullopt},   // MPEG-1 layer II audio
      {0x03, 0x01, std::nullopt},   // EBU teletext subtitles
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShapeOfComponent(c.Content, c.Type), c.Shape) << int{c.Content} << "/" << int{c.Type};
}

TEST(HostGuideAspectTest, TheShapeOfADisplayAspect) {
  using enum PictureShape;
  EXPECT_EQ(ShapeOfAspect(4.0 / 3), k4x3);
  EXPECT_EQ(ShapeOfAspect(720.0 * 12 / 11 / 576), k4x3);  // 720x576 at 12:11: 1.364
  EXPECT_EQ(ShapeOfAspect(16.0 / 9), k16x9);
  EXPECT_EQ(ShapeOfAspect(2.21), kWiderThan16x9);
  EXPECT_EQ(ShapeOfAspect(1.5), std::nullopt);
  EXPECT_EQ(ShapeOfAspect(1.0), std::nullopt);
}

}  // namespace
}  // namespace ambrelt::host
