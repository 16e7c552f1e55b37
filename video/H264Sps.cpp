// The H.264 sequence parameter set (7.3.2.1.1) with its VUI (E.1.1) and HRD
// parameters (E.1.2), field by field as the syntax tables list them.
#include "video/SpsAspect.h"

#include "video/SyntaxFields.h"

namespace ambrelt::video {

namespace {

// The fixed limits used as the upper ends of the ranges handed to Ue below; the two named Minus1
// bound the coded value, which is one less than the count it stands for.
constexpr uint32_t kMbSize = 16;
constexpr uint32_t kChroma444 = 3;
constexpr uint32_t kMaxMbSideMinus1 = 1055;  // level 6.2's frame size, on one side
constexpr uint32_t kMaxDpbFrames = 16;
constexpr uint32_t kMaxCpbCntMinus1 = 31;
constexpr uint32_t kMaxDenom = 16;           // max_bytes_per_pic_denom, max_bits_per_mb_denom
// log2_max_mv_length_horizontal, _vertical: 16 is also what their absence
// means, and encoders write it (OpenH264).
constexpr uint32_t kMaxMvLength = 16;

// Annex A: the profiles and levels a stream may name.
bool IsProfile(uint32_t profile_idc) {
  // The high profiles in this list appear again in HasChromaFormat, so a profile that carries
  // chroma_format_idc has to be added to both. 66, 77 and 88 are here alone: their SPS goes
  // straight from seq_parameter_set_id to log2_max_frame_num_minus4.
  switch (profile_idc) {
    case 66: case 77: case 88: case 100: case 110: case 122: case 244: case 44:
    case 83: case 86: case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}
bool IsLevel(uint32_t level_idc) {
  // level_idc is ten times the level, so 42 is level 4.2; 9 is the exception and names level 1b.
  switch (level_idc) {
    case 9: case 10: case 11: case 12: case 13: case 20: case 21: case 22: case 30: case 31:
    case 32: case 40: case 41: case 42: case 50: case 51: case 52: case 60: case 61: case 62:
      return true;
    default:
      return false;
  }
}

// The profiles whose SPS carries chroma_format_idc and what follows it.
bool HasChromaFormat(uint32_t profile_idc) {
  // The answer decides how many bits follow. A profile wrongly left out would have its
  // chroma_format_idc read as log2_max_frame_num_minus4, and every later field, the aspect
  // included, would be taken from the wrong bits.
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// scaling_list(): delta_scale until nextScale is 0 or the list is full.
void ScalingList(BitReader& reader, unsigned sizeOfScalingList) {
  // Both start at 8, so the first delta is relative to 8 and the first pass does read one.
  int32_t lastScale = 8;
  int32_t nextScale = 8;
  for (unsigned j = 0; j < sizeOfScalingList && Readable(reader); ++j) {
    if (nextScale != 0) {
      const int32_t delta_scale = Se(reader, -128, 127);
      // Adding 256 keeps the left side of % positive, since a negative one would give a negative
      // remainder. From 8, a delta of -8 gives 256 % 256 = 0 and ends the list; from 200, a delta
      // of 100 gives 556 % 256 = 44.
      nextScale = (lastScale + delta_scale + 256) % 256;
    }
    // Once nextScale is 0 it stays 0, so the remaining passes read no bits.
    if (nextScale != 0) lastScale = nextScale;
  }
}

// CropUnitX and CropUnitY (7-19 to 7-22).
struct CropUnits {
  // Luma samples that one step of a horizontal or vertical crop offset removes.
  uint32_t X;
  uint32_t Y;
};
CropUnits CropUnitsOf(uint32_t chroma_format_idc, bool separate_colour_plane_flag, bool frame_mbs_only_flag) {
  // Without frame_mbs_only_flag a row of map units covers two rows of frame macroblocks, so
  // vertical steps count double.
  const uint32_t fieldFactor = frame_mbs_only_flag ? 1 : 2;
  if (separate_colour_plane_flag || chroma_format_idc == 0) return CropUnits{1, fieldFactor};
  const uint32_t subWidthC = chroma_format_idc == kChroma444 ? 1 : 2;
  // Only 4:2:0 (1) halves the chroma height, while 4:2:0 and 4:2:2 both halve the width. A
  // frame-only 4:2:0 stream gets {2, 2}, so a bottom offset of 4 crops 8 rows; one that allows
  // fields gets {2, 4} and needs an offset of 2 for the same 8.
  const uint32_t subHeightC = chroma_format_idc == 1 ? 2 : 1;
  return CropUnits{subWidthC, subHeightC * fieldFactor};
}

// hrd_parameters() (E.1.2).
void HrdParameters(BitReader& reader) {
  const uint32_t cpb_cnt_minus1 = Ue(reader, 0, kMaxCpbCntMinus1);
  U(reader, 4);  // bit_rate_scale
  U(reader, 4);  // cpb_size_scale
  // The bound is inclusive because the count is coded minus one: 0 still means one entry, 31 means
  // 32.
  for (uint32_t SchedSelIdx = 0; SchedSelIdx <= cpb_cnt_minus1 && Readable(reader); ++SchedSelIdx) {
    Ue(reader);    // bit_rate_value_minus1[SchedSelIdx]
    Ue(reader);    // cpb_size_value_minus1[SchedSelIdx]
    Flag(reader);  // cbr_flag[SchedSelIdx]
  }
  U(reader, 5);  // initial_cpb_removal_delay_length_minus1
  U(reader, 5);  // cpb_removal_delay_length_minus1
  U(reader, 5);  // dpb_output_delay_length_minus1
  U(reader, 5);  // time_offset_length
}

// vui_parameters() after aspect_ratio_info (E.1.1).
void VuiParametersAfterAspect(BitReader& reader, uint32_t max_num_ref_frames) {
  // The HEVC reader calls the same helper, as both VUIs list these fields alike.
  VuiSignalAndChromaLocation(reader);
  if (Flag(reader)) {                        // timing_info_present_flag
    // The range of both fields starts at 1: a tick or a time scale of 0 would give no usable frame
    // duration.
    U(reader, 32, 1, UINT32_MAX);            // num_units_in_tick
    U(reader, 32, 1, UINT32_MAX);            // time_scale
    Flag(reader);                            // fixed_frame_rate_flag
  }
  // Kept in a variable because low_delay_hrd_flag, which depends on it, comes only after both HRD
  // structures.
  const bool nal_hrd_parameters_present_flag = Flag(reader);
  if (nal_hrd_parameters_present_flag) HrdParameters(reader);
  const bool vcl_hrd_parameters_present_flag = Flag(reader);
  if (vcl_hrd_parameters_present_flag) HrdParameters(reader);
  // One flag serves both structures, so it is read once even when both are present.
  if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) Flag(reader);  // low_delay_hrd_flag
  Flag(reader);        // pic_struct_present_flag
  if (Flag(reader)) {  // bitstream_restriction_flag
    Flag(reader);                      // motion_vectors_over_pic_boundaries_flag
    Ue(reader, 0, kMaxDenom);          // max_bytes_per_pic_denom
    Ue(reader, 0, kMaxDenom);          // max_bits_per_mb_denom
    Ue(reader, 0, kMaxMvLength);       // log2_max_mv_length_horizontal
    Ue(reader, 0, kMaxMvLength);       // log2_max_mv_length_vertical
    const uint32_t max_num_reorder_frames = Ue(reader, 0, kMaxDpbFrames);
    // The buffer must hold at least the reference frames, which is why max_num_ref_frames is
    // passed in: with 4 of them the allowed range is 4 to 16.
    const uint32_t max_dec_frame_buffering = Ue(reader, max_num_ref_frames, kMaxDpbFrames);
    Require(reader, max_num_reorder_frames <= max_dec_frame_buffering);
  }
}

}  // namespace

// Walks the whole SPS, although the aspect sits in the middle of the VUI, so that Finish gets a
// reader standing right after the last field. Most values are dropped; those kept decide which
// fields follow, bound a later one or make up the CodedSize given to ReadVuiAspect. The reader is
// a copy, so the caller's position does not move.
SpsAspect ReadH264Sps(BitReader reader) {
  const uint32_t profile_idc = U(reader, 8);
  Require(reader, IsProfile(profile_idc));
  U(reader, 6);        // constraint_set0_flag .. constraint_set5_flag
  U(reader, 2, 0, 0);  // reserved_zero_2bits
  const uint32_t level_idc = U(reader, 8);
  Require(reader, IsLevel(level_idc));
  Ue(reader, 0, 31);  // seq_parameter_set_id
  // The value that holds when the field is absent: 4:2:0. CropUnitsOf relies on it for profiles
  // 66, 77 and 88.
  uint32_t chroma_format_idc = 1;
  bool separate_colour_plane_flag = false;
  if (HasChromaFormat(profile_idc)) {
    chroma_format_idc = Ue(reader, 0, 3);
    if (chroma_format_idc == kChroma444) separate_colour_plane_flag = Flag(reader);
    Ue(reader, 0, 6);  // bit_depth_luma_minus8
    Ue(reader, 0, 6);  // bit_depth_chroma_minus8
    Flag(reader);      // qpprime_y_zero_transform_bypass_flag
    if (Flag(reader)) {  // seq_scaling_matrix_present_flag
      // Six 4x4 lists come first, then two 8x8 lists, or six for 4:4:4, where Cb and Cr have 8x8
      // lists of their own. Hence 16 coefficients for i below 6 and 64 from there on.
      const unsigned lists = chroma_format_idc != kChroma444 ? 8 : 12;
      for (unsigned i = 0; i < lists && Readable(reader); ++i) {
        if (Flag(reader)) ScalingList(reader, i < 6 ? 16 : 64);  // seq_scaling_list_present_flag[i]
      }
    }
  }
  Ue(reader, 0, 12);  // log2_max_frame_num_minus4
  const uint32_t pic_order_cnt_type = Ue(reader, 0, 2);
  // Type 2 has no fields of its own and falls through both branches.
  if (pic_order_cnt_type == 0) {
    Ue(reader, 0, 12);  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pic_order_cnt_type == 1) {
    Flag(reader);  // delta_pic_order_always_zero_flag
    Se(reader);    // offset_for_non_ref_pic
    Se(reader);    // offset_for_top_to_bottom_field
    const uint32_t num_ref_frames_in_pic_order_cnt_cycle = Ue(reader, 0, 255);
    for (uint32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle && Readable(reader); ++i)
      Se(reader);  // offset_for_ref_frame[i]
  }
  const uint32_t max_num_ref_frames = Ue(reader, 0, kMaxDpbFrames);
  Flag(reader);  // gaps_in_frame_num_value_allowed_flag
  const uint32_t pic_width_in_mbs_minus1 = Ue(reader, 0, kMaxMbSideMinus1);
  const uint32_t pic_height_in_map_units_minus1 = Ue(reader, 0, kMaxMbSideMinus1);
  const bool frame_mbs_only_flag = Flag(reader);
  if (!frame_mbs_only_flag) Flag(reader);  // mb_adaptive_frame_field_flag
  // direct_8x8_inference_flag: 1 whenever frame_mbs_only_flag is 0.
  const bool direct_8x8_inference_flag = Flag(reader);
  // Fails only when both flags are 0.
  Require(reader, frame_mbs_only_flag || direct_8x8_inference_flag);
  // The offsets are read without an upper limit, so a sum of two, times a crop unit of up to 4,
  // can pass 32 bits; 64-bit sums cannot wrap here.
  uint64_t frame_crop_left_offset = 0, frame_crop_right_offset = 0;
  uint64_t frame_crop_top_offset = 0, frame_crop_bottom_offset = 0;
  if (Flag(reader)) {  // frame_cropping_flag
    frame_crop_left_offset = Ue(reader);
    frame_crop_right_offset = Ue(reader);
    frame_crop_top_offset = Ue(reader);
    frame_crop_bottom_offset = Ue(reader);
  }
  const CropUnits units = CropUnitsOf(chroma_format_idc, separate_colour_plane_flag, frame_mbs_only_flag);
  const uint64_t width = (uint64_t{pic_width_in_mbs_minus1} + 1) * kMbSize;
  // With pic_height_in_map_units_minus1 at 33 and fields allowed, 34 * 16 * 2 = 1088 rows; a
  // frame-only stream codes 67 for the same height.
  const uint64_t height = (uint64_t{pic_height_in_map_units_minus1} + 1) * kMbSize * (frame_mbs_only_flag ? 1 : 2);
  const CodedSize size{width, height, units.X * (frame_crop_left_offset + frame_crop_right_offset),
                       units.Y * (frame_crop_top_offset + frame_crop_bottom_offset)};
  SpsAspect sps;
  // The size must be complete by now, since the aspect is read together with it.
  ReadVuiAspect(reader, size, sps);  // vui_parameters_present_flag, aspect_ratio_info
  if (Stops(sps)) return Finish(reader, sps);
  // Without a VUI the SPS has no more fields, so only the trailing bits remain.
  if (sps.Result != SpsRead::kNoVui) VuiParametersAfterAspect(reader, max_num_ref_frames);
  return Finish(reader, sps);  // rbsp_trailing_bits()
}

}  // namespace ambrelt::video
