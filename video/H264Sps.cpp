// The H.264 sequence parameter set up to the VUI's aspect_ratio_info.
#include "video/SpsAspect.h"

namespace ambrelt::video {

namespace {

// Walks the SPS in stream order, mostly to discard fields, because an Exp-Golomb code's length is
// known only by reading it and the size and VUI lie behind many of them. ReadH264Sps owns a copy
// of the reader and lends it to the helpers, so skipping a field wrongly would shift everything
// after it. Early returns go through Stopped, which puts truncation before a bad value; otherwise
// ReadVuiAspect checks the size and finishes the parse.
constexpr uint32_t kMbSize = 16;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kChroma444 = 3;
constexpr uint32_t kMaxPocCycle = 255;  // num_ref_frames_in_pic_order_cnt_cycle
constexpr unsigned kScalingLists = 8;   // 12 with 4:4:4
constexpr unsigned kScalingLists444 = 12;
constexpr unsigned kScalingLists4x4 = 6;

// The profiles whose SPS carries chroma_format_idc and what follows it.
bool HasChromaFormat(uint32_t profileIdc) {
  switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// scaling_list(): delta_scale until nextScale is 0 or the list is full.
bool SkipScalingList(BitReader& reader, unsigned size) {
  // Starting at 8, a first delta of -8 gives (8 - 8 + 256) % 256 = 0; from then on the loop reads
  // nothing more for this list.
  int32_t lastScale = 8;
  int32_t nextScale = 8;
  for (unsigned j = 0; j < size && !reader.Overrun; ++j) {
    if (nextScale != 0) {
      const int32_t delta = ReadSe(reader);
      if (delta < -128 || delta > 127) return false;
      // lastScale is 1..255 and delta at least -128, so adding 256 keeps the sum positive before
      // the remainder is taken.
      nextScale = (lastScale + delta + 256) % 256;
    }
    if (nextScale != 0) lastScale = nextScale;
  }
  // An overrun also ends here with true; the flag stays in the reader for Stopped to report.
  return true;
}

// CropUnitX and CropUnitY (7-19 to 7-22).
struct CropUnits {
  uint32_t X;
  uint32_t Y;
};
CropUnits CropUnitsOf(uint32_t chromaFormatIdc, bool separateColourPlane, bool frameMbsOnly) {
  const uint32_t fieldFactor = frameMbsOnly ? 1 : 2;
  if (separateColourPlane || chromaFormatIdc == 0) return CropUnits{1, fieldFactor};
  // For 4:2:0 the units are 2 by 2 with frame macroblocks only, and 2 by 4 otherwise.
  const uint32_t subWidthC = chromaFormatIdc == kChroma444 ? 1 : 2;
  const uint32_t subHeightC = chromaFormatIdc == 1 ? 2 : 1;
  return CropUnits{subWidthC, subHeightC * fieldFactor};
}

}  // namespace

SpsAspect ReadH264Sps(BitReader reader) {
  const uint32_t profileIdc = ReadBits(reader, 8);
  SkipBits(reader, 8);  // constraint_set0_flag..constraint_set5_flag, reserved_zero_2bits
  SkipBits(reader, 8);  // level_idc
  ReadUe(reader);       // seq_parameter_set_id
  // Profiles without the field keep 1 (4:2:0), which the crop units below depend on.
  uint32_t chromaFormatIdc = 1;
  bool separateColourPlane = false;
  if (HasChromaFormat(profileIdc)) {
    chromaFormatIdc = ReadUe(reader);
    // Checked at once, since the value decides whether a plane flag follows and how many scaling
    // lists there are.
    if (chromaFormatIdc > kMaxChromaFormatIdc) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
    if (chromaFormatIdc == kChroma444) separateColourPlane = ReadFlag(reader);
    ReadUe(reader);       // bit_depth_luma_minus8
    ReadUe(reader);       // bit_depth_chroma_minus8
    SkipBits(reader, 1);  // qpprime_y_zero_transform_bypass_flag
    if (ReadFlag(reader)) {  // seq_scaling_matrix_present_flag
      const unsigned lists = chromaFormatIdc == kChroma444 ? kScalingLists444 : kScalingLists;
      for (unsigned i = 0; i < lists; ++i) {
        // The present flag must be read first: when it is 0, the list has no bits to skip.
        if (ReadFlag(reader) && !SkipScalingList(reader, i < kScalingLists4x4 ? 16 : 64))
          return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
      }
    }
  }
  ReadUe(reader);  // log2_max_frame_num_minus4
  const uint32_t pocType = ReadUe(reader);
  if (pocType == 0) {
    ReadUe(reader);  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    SkipBits(reader, 1);  // delta_pic_order_always_zero_flag
    ReadSe(reader);       // offset_for_non_ref_pic
    ReadSe(reader);       // offset_for_top_to_bottom_field
    const uint32_t cycle = ReadUe(reader);
    // Also bounds the loop below, which does not stop on an overrun.
    if (cycle > kMaxPocCycle) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
    for (uint32_t i = 0; i < cycle; ++i) ReadSe(reader);  // offset_for_ref_frame[i]
  } else if (pocType != 2) {
    return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  }
  ReadUe(reader);       // max_num_ref_frames
  SkipBits(reader, 1);  // gaps_in_frame_num_value_allowed_flag
  // The 64-bit sum cannot wrap, so ReadVuiAspect sees the real size and can reject it.
  const uint64_t widthInMbs = uint64_t{ReadUe(reader)} + 1;
  const uint64_t heightInMapUnits = uint64_t{ReadUe(reader)} + 1;
  const bool frameMbsOnly = ReadFlag(reader);
  if (!frameMbsOnly) SkipBits(reader, 1);  // mb_adaptive_frame_field_flag
  SkipBits(reader, 1);                     // direct_8x8_inference_flag
  uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (ReadFlag(reader)) {  // frame_cropping_flag
    cropLeft = ReadUe(reader);
    cropRight = ReadUe(reader);
    cropTop = ReadUe(reader);
    cropBottom = ReadUe(reader);
  }
  const CropUnits units = CropUnitsOf(chromaFormatIdc, separateColourPlane, frameMbsOnly);
  const uint64_t width = widthInMbs * kMbSize;
  // Without frame_mbs_only a map unit covers two macroblock rows: 34 units give 34 * 16 * 2 = 1088
  // lines, and a bottom crop of 2 in 4:2:0 takes off 2 * 4 = 8, leaving 1080.
  const uint64_t height = heightInMapUnits * kMbSize * (frameMbsOnly ? 1 : 2);
  const uint64_t cropX = units.X * (cropLeft + cropRight);
  const uint64_t cropY = units.Y * (cropTop + cropBottom);
  return ReadVuiAspect(reader, {width, height, cropX, cropY});
}

}  // namespace ambrelt::video
