// The video layer: bits and Exp-Golomb codes through escape bytes, the H.264
// and HEVC sequence parameter sets up to their aspect, the choice of a new
// sample aspect ratio and the escape rule over the bytes it changes.
#include "video/AspectEdit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "video/BitReader.h"
#include "video/NalHeader.h"
#include "video/SampleAspect.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"
#include "video/SpsAspect.h"

namespace ambrelt::video {
namespace {

using namespace ambrelt::testing;

EscapedBytes Whole(const std::vector<uint8_t>& bytes) { return EscapedBytes{bytes, {}}; }

TEST(VideoTest, BitReaderDropsEscapeBytesAndKnowsWhereEachBitLies) {
  // 00 00 03 01 and 00 00 03 00: both 03 are dropped.
  const std::vector<uint8_t> bytes = Hex("00000301ff00000300");
  BitReader reader = StartReading(Whole(bytes), 0, bytes.size());
  EXPECT_EQ(ReadBits(reader, 16), 0u);
  EXPECT_EQ(NextBitPlace(reader).At, 3u);  // the bit after the zeros is in byte 3, past the escape byte
  EXPECT_EQ(ReadBits(reader, 8), 0x01u);
  EXPECT_EQ(ReadBits(reader, 4), 0xFu);
  EXPECT_EQ(NextBitPlace(reader).Mask, 0x08);
  EXPECT_EQ(ReadBits(reader, 4 + 16), 0xF0000u);
  EXPECT_EQ(reader.BitsRead, 48u);
  EXPECT_FALSE(reader.Overrun);
  EXPECT_EQ(ReadBits(reader, 8), 0u);  // the byte after the second escape byte
  EXPECT_FALSE(reader.Overrun);
  ReadBits(reader, 1);
  EXPECT_TRUE(reader.Overrun);

  // The same escape byte split over two pieces.
  const std::vector<uint8_t> first = Hex("0000"), second = Hex("0301");
  BitReader split = StartReading(EscapedBytes{first, second}, 0, 4);
  EXPECT_EQ(ReadBits(split, 24), 0x000001u);
  EXPECT_EQ(split.BitsRead, 24u);
}

TEST(VideoTest, ExpGolombCodes) {
  // 1 010 011 00100 00101 0001000: ue 0, 1, 2, 3, 4, 7; then the same bits as se.
  const std::vector<uint8_t> bytes = Hex("a64288");
  BitReader ue = StartReading(Whole(bytes), 0, bytes.size());
  for (uint32_t expected : {0u, 1u, 2u, 3u, 4u, 7u}) EXPECT_EQ(ReadUe(ue), expected);
  BitReader se = StartReading(Whole(bytes), 0, bytes.size());
  for (int32_t expected : {0, 1, -1, 2, -2, 4}) EXPECT_EQ(ReadSe(se), expected);
  EXPECT_FALSE(se.Overrun);

  // 32 leading zeros: longer than any code the standards allow.
  const std::vector<uint8_t> tooLong = Hex("00000000ff");
  BitReader bad = StartReading(Whole(tooLong), 0, tooLong.size());
  ReadUe(bad);
  EXPECT_TRUE(bad.Invalid);
  // The largest code, 2^32 - 2, with 31 leading zeros.
  const std::vector<uint8_t> largest = Hex("00000001fffffffe");
  BitReader big = StartReading(Whole(largest), 0, largest.size());
  EXPECT_EQ(ReadUe(big), 0xFFFFFFFEu);
  EXPECT_FALSE(big.Invalid || big.Overrun);
}

// The fixtures' fields as trace_headers reads them; its bit positions count
// the NAL unit header (8 or 16 bits more than IdcBit).
struct SpsCase {
  const char* name;
  VideoCodec codec;
  const char* hex;
  uint32_t width;
  uint32_t height;
  uint8_t idc;
  uint16_t sarWidth;
  uint16_t sarHeight;
  uint32_t idcBit;
};

const SpsCase kSpsCases[] = {
    {"x264 interlaced 12:11", VideoCodec::kH264, kSpsX264Interlaced, 720, 576, 2, 0, 0, 69},
    {"x264 1080 cropped", VideoCodec::kH264, kSpsX264Cropped, 1920, 1080, 1, 0, 0, 81},
    {"x264 main Extended_SAR", VideoCodec::kH264, kSpsX264Extended, 720, 576, 255, 64, 45, 63},
    {"x264 4:4:4 1440x1080", VideoCodec::kH264, kSpsX264Chroma444, 1440, 1080, 14, 0, 0, 87},
    {"made poc type 1, scaling lists, escape byte", VideoCodec::kH264, kSpsMadePocType1, 712, 552, 2, 0, 0, 282},
    {"made escape needed", VideoCodec::kH264, kSpsMadeNeedsEscape, 16, 12288, 255, 1, 1, 57},
    {"x265 two sub-layers", VideoCodec::kHevc, kSpsX265SubLayers, 720, 576, 2, 0, 0, 222},
    {"x265 1080", VideoCodec::kHevc, kSpsX265Cropped, 1920, 1080, 1, 0, 0, 196},
    {"made sets, scaling list data, long-term", VideoCodec::kHevc, kSpsMadeHevc, 1920, 1080, 255, 4, 3, 1198},
};

SpsAspect Read(VideoCodec codec, const std::vector<uint8_t>& nal, size_t end) {
  const BitReader reader = StartReading(Whole(nal), NalHeaderSize(codec), end);
  return codec == VideoCodec::kH264 ? ReadH264Sps(reader) : ReadHevcSps(reader);
}

TEST(VideoTest, SequenceParameterSetsUpToTheAspect) {
  for (const SpsCase& test : kSpsCases) {
    SCOPED_TRACE(test.name);
    const std::vector<uint8_t> nal = Hex(test.hex);
    ASSERT_TRUE(AccessUnitCodec(nal[0], nal[1]) == test.codec);
    EXPECT_EQ(RoleOf(test.codec, nal[0], nal[1]), NalRole::kSps);
    const SpsAspect sps = Read(test.codec, nal, nal.size());
    EXPECT_EQ(sps.Result, SpsRead::kAspect);
    EXPECT_EQ(sps.Width, test.width);
    EXPECT_EQ(sps.Height, test.height);
    EXPECT_EQ(sps.Idc, test.idc);
    EXPECT_EQ(sps.SarWidth, test.sarWidth);
    EXPECT_EQ(sps.SarHeight, test.sarHeight);
    EXPECT_EQ(sps.IdcBit, test.idcBit);

    // Cut anywhere before the end of the aspect, the bytes are too few: never a misread.
    const uint32_t aspectBits = 8 + (test.idc == kExtendedSar ? 32 : 0);
    const size_t needed = NextBitPlace(sps.IdcAt).At + (aspectBits + 7) / 8;
    for (size_t end = NalHeaderSize(test.codec); end + 1 < needed; ++end)
      EXPECT_EQ(Read(test.codec, nal, end).Result, SpsRead::kTruncated) << "cut at " << end;
  }
}

// Fields out of their range end the reading as malformed, however the
// stream goes on: nothing after them can be trusted to lie where it seems.
TEST(VideoTest, FieldsOutOfRangeAreMalformed) {
  const std::vector<uint8_t> nal = Hex(kSpsMadeHevcPocWrap);
  EXPECT_EQ(Read(VideoCodec::kHevc, nal, nal.size()).Result, SpsRead::kMalformed);
}

struct ChoiceCase {
  const char* name;
  uint32_t width, height;
  uint8_t idc;
  uint16_t sarWidth, sarHeight;
  Ratio wanted;
  AspectVerdict verdict;
  uint8_t newIdc;
  uint16_t newSarWidth, newSarHeight;
};

const ChoiceCase kChoices[] = {
    {"576 4:3 to 16:9", 720, 576, 2, 0, 0, kDisplay16x9, AspectVerdict::kChange, 4, 0, 0},
    {"576 16:9 to 4:3", 720, 576, 4, 0, 0, kDisplay4x3, AspectVerdict::kChange, 2, 0, 0},
    {"576 already 4:3", 720, 576, 2, 0, 0, kDisplay4x3, AspectVerdict::kAlreadyWanted, 2, 0, 0},
    {"1440x1080 square to 16:9", 1440, 1080, 1, 0, 0, kDisplay16x9, AspectVerdict::kChange, 14, 0, 0},
    {"1440x1080 16:9 to 4:3", 1440, 1080, 14, 0, 0, kDisplay4x3, AspectVerdict::kChange, 1, 0, 0},
    {"unspecified becomes a table value", 720, 576, 0, 0, 0, kDisplay16x9, AspectVerdict::kChange, 4, 0, 0},
    {"1920x1080 has no 4:3 in the table", 1920, 1080, 1, 0, 0, kDisplay4x3, AspectVerdict::kNoTableValue, 1, 0, 0},
    {"Extended_SAR stays exact", 720, 576, 255, 12, 11, kDisplay16x9, AspectVerdict::kChange, 255, 64, 45},
    {"Extended_SAR reduced", 1920, 1080, 255, 3, 4, kDisplay16x9, AspectVerdict::kChange, 255, 1, 1},
    {"Extended_SAR already wanted", 720, 576, 255, 64, 45, kDisplay16x9, AspectVerdict::kAlreadyWanted, 255, 64, 45},
    {"Extended_SAR of zero is unspecified", 720, 576, 255, 0, 0, kDisplay4x3, AspectVerdict::kChange, 255, 16, 15},
    {"exact ratio beyond 16 bits", 65521, 65519, 255, 1, 1, kDisplay16x9, AspectVerdict::kRatioTooLarge, 255, 1, 1},
};

TEST(VideoTest, ChoosesTheSampleAspect) {
  for (const ChoiceCase& test : kChoices) {
    SCOPED_TRACE(test.name);
    SpsAspect sps;
    sps.Result = SpsRead::kAspect;
    sps.Width = test.width;
    sps.Height = test.height;
    sps.Idc = test.idc;
    sps.SarWidth = test.sarWidth;
    sps.SarHeight = test.sarHeight;
    const AspectChoice choice = ChooseAspect(sps, test.wanted);
    EXPECT_EQ(choice.Verdict, test.verdict);
    if (test.verdict != AspectVerdict::kChange) continue;
    EXPECT_EQ(choice.Idc, test.newIdc);
    EXPECT_EQ(choice.SarWidth, test.newSarWidth);
    EXPECT_EQ(choice.SarHeight, test.newSarHeight);
  }
}

struct EscapeCase {
  const char* name;
  const char* hex;
  ByteEdit edit;
  bool valid;
};

const EscapeCase kEscapes[] = {
    {"an ordinary byte", "4512ab7c", {2, 0x55}, true},
    {"a zero that makes 00 00 01", "45000001", {1, 0x00}, false},
    {"a byte that becomes an escape byte", "45000004", {3, 0x03}, false},
    {"an escape byte guarding a byte above 03", "4500000302", {4, 0x04}, false},
    {"an escape byte's guard that stays below 04", "4500000302", {4, 0x01}, true},
    {"an escape byte no longer after two zeros", "4500000302", {2, 0x10}, false},
    {"a zero at the end changes how the next bytes read", "4512ab7c", {3, 0x00}, false},
};

TEST(VideoTest, EscapesStayValidOnlyWhereNoEscapeByteChanges) {
  for (const EscapeCase& test : kEscapes) {
    SCOPED_TRACE(test.name);
    const std::vector<uint8_t> bytes = Hex(test.hex);
    EXPECT_EQ(EscapesStayValid(Whole(bytes), 0, bytes.size(), &test.edit, 1), test.valid);
  }
}

// Every fixture set to each aspect: the new value reads back from the edited
// bytes, nothing before it moved, and a second plan finds nothing to do.
TEST(VideoTest, PlannedEditsReadBackAndAreDoneOnce) {
  for (const SpsCase& test : kSpsCases) {
    for (Ratio wanted : {kDisplay16x9, kDisplay4x3}) {
      SCOPED_TRACE(std::string(test.name) + (wanted.Width == 16 ? " to 16:9" : " to 4:3"));
      std::vector<uint8_t> nal = Hex(test.hex);
      const size_t begin = NalHeaderSize(test.codec);
      const AspectPlan plan = PlanSpsAspect(Whole(nal), begin, test.codec, wanted);
      if (test.hex == kSpsMadeNeedsEscape) {  // 4096:3 and 1024:1 both need an escape byte
        EXPECT_EQ(plan.Outcome, AspectOutcome::kEscapeWouldChange);
        EXPECT_EQ(plan.EditCount, 0u);
        continue;
      }
      if (plan.Outcome != AspectOutcome::kChange) {
        EXPECT_TRUE(plan.Outcome == AspectOutcome::kAlreadyWanted || plan.Outcome == AspectOutcome::kNoTableValue)
            << int(plan.Outcome);
        continue;
      }
      ASSERT_GT(plan.EditCount, 0u);
      for (size_t i = 0; i < plan.EditCount; ++i) nal[plan.Edits[i].At] = plan.Edits[i].Value;
      const AspectPlan again = PlanSpsAspect(Whole(nal), begin, test.codec, wanted);
      EXPECT_EQ(again.Outcome, AspectOutcome::kAlreadyWanted);
      EXPECT_EQ(again.Sps.Idc, plan.Choice.Idc);
      EXPECT_EQ(again.Sps.SarWidth, plan.Choice.SarWidth);
      EXPECT_EQ(again.Sps.SarHeight, plan.Choice.SarHeight);
      EXPECT_EQ(again.Sps.IdcBit, test.idcBit);
      EXPECT_EQ(again.Sps.Width, test.width);
    }
  }
}

TEST(VideoTest, NalHeadersTellTheCodecs) {
  struct HeaderCase {
    uint8_t first, second;
    std::optional<VideoCodec> codec;
  };
  const HeaderCase cases[] = {
      {0x09, 0xF0, VideoCodec::kH264},  {0x67, 0x64, VideoCodec::kH264}, {0x06, 0x05, VideoCodec::kH264},
      {0x46, 0x01, VideoCodec::kHevc},  {0x40, 0x01, VideoCodec::kHevc}, {0x42, 0x01, VideoCodec::kHevc},
      {0x4E, 0x01, VideoCodec::kHevc},
      {0xB3, 0x2D, std::nullopt},  // MPEG-2 sequence header
      {0x00, 0x00, std::nullopt},  // MPEG-2 picture
      {0x65, 0x88, std::nullopt},  // an H.264 IDR slice first
      {0x42, 0x09, std::nullopt},  // HEVC SPS of layer 1
      {0x26, 0x01, std::nullopt},  // an HEVC IDR slice first
  };
  for (const HeaderCase& test : cases) {
    SCOPED_TRACE(int(test.first));
    EXPECT_TRUE(AccessUnitCodec(test.first, test.second) == test.codec);
  }
  // After the first unit: the SPS needs nal_ref_idc above 0; slices end the search.
  EXPECT_EQ(RoleOf(VideoCodec::kH264, 0x07, 0x64), NalRole::kOther);
  EXPECT_EQ(RoleOf(VideoCodec::kH264, 0x27, 0x64), NalRole::kSps);
  EXPECT_EQ(RoleOf(VideoCodec::kH264, 0x65, 0x88), NalRole::kStop);
  EXPECT_EQ(RoleOf(VideoCodec::kH264, 0x68, 0xEB), NalRole::kOther);
  EXPECT_EQ(RoleOf(VideoCodec::kHevc, 0x40, 0x01), NalRole::kOther);
  EXPECT_EQ(RoleOf(VideoCodec::kHevc, 0x26, 0x01), NalRole::kStop);
}

}  // namespace
}  // namespace ambrelt::video
