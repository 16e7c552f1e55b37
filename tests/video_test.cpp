// The video layer: bits and Exp-Golomb codes through escape bytes, the H.264
// and HEVC sequence parameter sets up to their aspect, the choice of a new
// sample aspect ratio and the escape rule over the bytes it changes.
#include "video/AspectEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "video/BitReader.h"
#include "video/NalHeader.h"
#include "video/SampleAspect.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"
#include "video/SpsAspect.h"
#include "video/VideoPayload.h"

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
    {"OpenH264 motion vectors of 16", VideoCodec::kH264, kSpsOpenH264, 1920, 1080, 14, 0, 0, 83},
    {"x265 a zero bit too many without timing", VideoCodec::kHevc, kSpsX265NoTiming, 720, 576, 1, 0, 0, 192},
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
    EXPECT_TRUE(sps.Whole);  // every field in range, up to the trailing bits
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

// A fixture with one byte replaced (at, value), or bytes appended.
std::string Altered(const char* hex, size_t at, const char* value) {
  std::string altered = hex;
  return altered.replace(2 * at, 2, value);
}

// A field out of its range, anywhere in the parameter set, or anything but
// zero bytes after its trailing bits, and the bytes are no parameter set:
// malformed, before the aspect as after it. Cut by the bytes' end after the
// aspect, what was read stands, but not as a whole.
TEST(VideoTest, EveryFieldIsHeldToItsRange) {
  struct Case {
    const char* name;
    VideoCodec codec;
    std::string hex;
    SpsRead result;
    bool whole;
  };
  const std::string interlaced = kSpsX264Interlaced;
  const Case cases[] = {
      {"H.264 profile_idc no profile has", VideoCodec::kH264, Altered(kSpsX264Interlaced, 1, "63"), SpsRead::kMalformed, false},
      {"H.264 reserved_zero_2bits set", VideoCodec::kH264, Altered(kSpsX264Interlaced, 2, "01"), SpsRead::kMalformed, false},
      {"H.264 level_idc no level has", VideoCodec::kH264, Altered(kSpsX264Interlaced, 3, "1d"), SpsRead::kMalformed, false},
      {"H.264 a byte after the trailing bits", VideoCodec::kH264, interlaced + "aa", SpsRead::kMalformed, false},
      {"H.264 zero bytes after the trailing bits", VideoCodec::kH264, interlaced + "0000", SpsRead::kAspect, true},
      {"H.264 the stop bit cut off", VideoCodec::kH264, interlaced.substr(0, interlaced.size() - 2), SpsRead::kAspect, false},
      {"H.264 no aspect information, whole", VideoCodec::kH264, kSpsX264NoAspect, SpsRead::kNoAspectInfo, true},
      {"HEVC general_profile_space 1", VideoCodec::kHevc, Altered(kSpsX265Cropped, 3, "41"), SpsRead::kMalformed, false},
      {"HEVC log2_max_pic_order_cnt_lsb wraps", VideoCodec::kHevc, kSpsMadeHevcPocWrap, SpsRead::kMalformed, false},
      {"HEVC a byte after the trailing bits", VideoCodec::kHevc, std::string(kSpsX265Cropped) + "01", SpsRead::kMalformed, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<uint8_t> nal = Hex(test.hex);
    const SpsAspect sps = Read(test.codec, nal, nal.size());
    EXPECT_EQ(sps.Result, test.result);
    EXPECT_EQ(sps.Whole, test.whole);
  }
  // A NAL unit that ends (at the next start code) before its syntax does is malformed, not cut.
  std::vector<uint8_t> shortUnit = Hex(interlaced.substr(0, interlaced.size() - 2) + "000001");
  EXPECT_EQ(ReadSpsAt(Whole(shortUnit), 1, VideoCodec::kH264).Result, SpsRead::kMalformed);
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

// What a video payload holds: MPEG-2 codes that no NAL unit header can be,
// the access unit delimiter that proves H.264 or HEVC, and the SPS only
// behind the 4-byte start code of an access unit that opens the payload.
TEST(VideoTest, PayloadsTellTheirKind) {
  struct Mpeg2Case {
    const char* name;
    const char* hex;
    bool mpeg2;
  };
  const Mpeg2Case mpeg2[] = {
      {"sequence header", "aa000001b32d0240", true},
      {"extension", "000001b58411", true},
      {"group of pictures", "12000001b80008", true},
      {"picture, temporal reference 0", "00000100000f", true},
      {"picture whose next byte reads as an HEVC TRAIL_N header", "000001000117", false},
      {"picture whose next byte reads as a TRAIL_N header of layer 1", "000001000917", false},
      {"picture whose next byte no HEVC header has", "000001000817", true},
      {"slice of row 39", "0000012712345678", false},
      {"H.264 access unit", "0000000109f0000000016764001e", false},
      {"code byte past the end", "aa000001", false},
      {"sequence header code without its prefix", "0001b3", false},
  };
  for (const Mpeg2Case& test : mpeg2) EXPECT_EQ(HoldsMpeg2Code(Hex(test.hex)), test.mpeg2) << test.name;

  struct KindCase {
    const char* name;
    const char* hex;
    VideoKind kind;
  };
  const KindCase delimited[] = {
      {"H.264 delimiter", "0000000109f000000001", VideoKind::kH264},
      {"HEVC delimiter", "00000001460150000001", VideoKind::kHevc},
      {"H.264 delimiter behind a 3-byte start code", "000001 09f000000001", VideoKind::kUnknown},
      {"a byte more than a delimiter holds: an MPEG-2 slice of row 9", "0000000109f0ee000001", VideoKind::kUnknown},
      {"delimiter's end not in the payload", "0000000109f0", VideoKind::kUnknown},
      {"HEVC pic_type 3", "00000001460170000001", VideoKind::kUnknown},
  };
  for (const KindCase& test : delimited) {
    std::string hex = test.hex;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    EXPECT_EQ(DelimitedKind(Hex(hex)), test.kind) << test.name;
  }

  const std::string sps = kSpsX264Interlaced;
  struct SpsCase {
    const char* name;
    std::string hex;
    VideoKind kind;
    std::optional<size_t> payload;  // where FindSps places the SPS's payload
  };
  const SpsCase found[] = {
      {"SPS first", "00000001" + sps, VideoKind::kUnknown, 5},
      {"after a delimiter", "0000000109f000000001" + sps, VideoKind::kUnknown, 11},
      {"after a delimiter, H.264 known", "0000000109f000000001" + sps, VideoKind::kH264, 11},
      {"HEVC known", "0000000109f000000001" + sps, VideoKind::kHevc, std::nullopt},
      {"MPEG-2 known", "00000001" + sps, VideoKind::kMpeg2, std::nullopt},
      {"3-byte start code opens the payload", "000001" + sps, VideoKind::kUnknown, std::nullopt},
      {"SPS behind a 3-byte start code", "0000000109f0000001" + sps, VideoKind::kUnknown, std::nullopt},
      {"payload opens inside a picture", "42000000016764", VideoKind::kUnknown, std::nullopt},
      {"SPS after a slice", "000000010988000000016588000000016764", VideoKind::kUnknown, std::nullopt},
  };
  for (const SpsCase& test : found) {
    const std::optional<SpsStart> start = FindSps(Hex(test.hex), test.kind);
    EXPECT_EQ(start ? std::optional<size_t>(start->Payload) : std::nullopt, test.payload) << test.name;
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
