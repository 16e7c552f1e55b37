// The HEVC sequence parameter set (7.3.2.2) with profile_tier_level (7.3.3),
// scaling_list_data (7.3.4), st_ref_pic_set (7.3.7), its VUI (E.2.1) and HRD
// parameters (E.2.2), field by field as the syntax tables list them.
#include "video/SpsAspect.h"

#include <algorithm>

#include "video/SyntaxFields.h"

namespace ambrelt::video {

namespace {

// The field has three bits, so 7 can be coded but lies outside the range.
constexpr uint32_t kMaxSubLayersMinus1 = 6;
constexpr unsigned kSubLayerSlots = 8;           // sub-layer flag pairs, padded by reserved_zero_2bits
// Adds up to 80 bits. The general profile and each sub-layer profile use the same layout, so both
// skip this many.
constexpr unsigned kProfileFlagBits = 32 + 4 + 43 + 1;  // compatibility flags .. general_inbld_flag
constexpr uint32_t kChroma444 = 3;
constexpr uint32_t kMaxDpbSizeMinus1 = 15;       // sps_max_dec_pic_buffering_minus1
constexpr uint32_t kMaxShortTermSets = 64;       // num_short_term_ref_pic_sets
constexpr uint32_t kMaxLongTermPics = 32;        // num_long_term_ref_pics_sps
constexpr uint32_t kMaxDeltaPocMinus1 = 32767;   // delta_poc_s0/s1_minus1, abs_delta_rps_minus1
// Sizes the arrays of RefPicSet and bounds the two counts ExplicitSet reads; Append keeps to it as
// well, so the three must change together.
constexpr unsigned kMaxRefPics = 16;             // pictures on each side of a set (at most MaxDpbSize - 1)
constexpr uint32_t kMaxCpbCntMinus1 = 31;
constexpr uint32_t kMaxDenom = 16;               // max_bytes_per_pic_denom, max_bits_per_min_cu_denom
constexpr uint32_t kMaxMvLength = 16;            // log2_max_mv_length_horizontal, _vertical, as H.264's

// Annex A: general_level_idc is 30 times the level.
bool IsLevel(uint32_t level_idc) {
  // Level 4.1 is 123 and level 6.2 is 186; 255 stands for level 8.5.
  switch (level_idc) {
    case 30: case 60: case 63: case 90: case 93: case 120: case 123: case 150: case 153: case 156:
    case 180: case 183: case 186: case 255:
      return true;
    default:
      return false;
  }
}

// profile_tier_level(1, maxNumSubLayersMinus1).
void ProfileTierLevel(BitReader& reader, uint32_t maxNumSubLayersMinus1) {
  // The general part is 2 + 1 + 5 + 80 + 8 = 96 bits, present whatever the number of sub-layers.
  U(reader, 2, 0, 0);               // general_profile_space
  Flag(reader);                     // general_tier_flag
  U(reader, 5);                     // general_profile_idc
  SkipBits(reader, kProfileFlagBits);  // general_profile_compatibility_flag[32] .. general_inbld_flag
  Require(reader, IsLevel(U(reader, 8)));  // general_level_idc
  // The presence flags of all sub-layers come before the data of the first, so they are stored
  // here for the last loop. The caller caps maxNumSubLayersMinus1 at 6, which keeps the indexes
  // inside the eight slots.
  bool sub_layer_profile_present_flag[kSubLayerSlots] = {};
  bool sub_layer_level_present_flag[kSubLayerSlots] = {};
  for (uint32_t i = 0; i < maxNumSubLayersMinus1; ++i) {
    sub_layer_profile_present_flag[i] = Flag(reader);
    sub_layer_level_present_flag[i] = Flag(reader);
  }
  // The flag pairs are padded to eight, 16 bits in all, but only when there is at least one pair.
  // With maxNumSubLayersMinus1 at 2, two pairs are followed by six times two reserved bits; at 0
  // there is nothing to pad.
  if (maxNumSubLayersMinus1 > 0) {
    for (uint32_t i = maxNumSubLayersMinus1; i < kSubLayerSlots; ++i) U(reader, 2, 0, 0);  // reserved_zero_2bits
  }
  // A sub-layer takes 88 bits for its profile and 8 for its level, each present on its own flag.
  for (uint32_t i = 0; i < maxNumSubLayersMinus1; ++i) {
    if (sub_layer_profile_present_flag[i]) {
      U(reader, 2, 0, 0);  // sub_layer_profile_space[i]
      Flag(reader);        // sub_layer_tier_flag[i]
      U(reader, 5);        // sub_layer_profile_idc[i]
      SkipBits(reader, kProfileFlagBits);
    }
    if (sub_layer_level_present_flag[i]) U(reader, 8);  // sub_layer_level_idc[i]
  }
}

// scaling_list_data().
void ScalingListData(BitReader& reader) {
  for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
    // The 32x32 size has lists only for matrixId 0 and 3, hence the step of 3.
    for (unsigned matrixId = 0; matrixId < 6 && Readable(reader); matrixId += (sizeId == 3) ? 3 : 1) {
      // A flag of 0 means the list is copied from an earlier or default one, so no coefficients
      // follow. The delta counts lists back from this one; for 32x32, matrixId / 3 turns 0 and 3
      // into 0 and 1.
      if (!Flag(reader)) {  // scaling_list_pred_mode_flag
        Ue(reader, 0, sizeId == 3 ? matrixId / 3 : matrixId);  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // 16 for sizeId 0 and 64 for sizeId 1; the 256 and 1024 of the larger sizes are capped, as
      // those lists are coded as 8x8 and scaled up.
      const unsigned coefNum = std::min(64u, 1u << (4 + (sizeId << 1)));
      // Only 16x16 and 32x32 lists code a separate DC value; the range stands for 1 to 255 after
      // adding 8.
      if (sizeId > 1) Se(reader, -7, 247);  // scaling_list_dc_coef_minus8
      // Unlike H.264's list, this one has no early end: every coefficient has its delta, even
      // after a scale of 0.
      for (unsigned i = 0; i < coefNum && Readable(reader); ++i) Se(reader, -128, 127);  // scaling_list_delta_coef
    }
  }
}

// The delta POCs of one short-term set (DeltaPocS0, DeltaPocS1): the next set
// may be predicted from it.
struct RefPicSet {
  // Entries run outward from the current picture: S0 holds negative deltas going down, S1 positive
  // ones going up. Both functions that fill a set keep this order, and PredictedSet relies on it
  // in the set it predicts from.
  unsigned NumNegativePics = 0;
  unsigned NumPositivePics = 0;
  int32_t DeltaPocS0[kMaxRefPics] = {};
  int32_t DeltaPocS1[kMaxRefPics] = {};
};

void ExplicitSet(BitReader& reader, RefPicSet& set) {
  // The caller reuses one object for every set, so what the previous set left in it is cleared.
  set = RefPicSet{};
  set.NumNegativePics = Ue(reader, 0, kMaxRefPics);  // num_negative_pics
  set.NumPositivePics = Ue(reader, 0, kMaxRefPics);  // num_positive_pics
  // Each code is the distance from the entry before, minus one: codes 0 and 1 give -1 and -3.
  // Sixteen steps of at most 32768 reach 524288, well inside int32_t.
  int32_t poc = 0;
  for (unsigned i = 0; i < set.NumNegativePics && Readable(reader); ++i) {
    poc -= static_cast<int32_t>(Ue(reader, 0, kMaxDeltaPocMinus1)) + 1;  // delta_poc_s0_minus1[i]
    set.DeltaPocS0[i] = poc;
    Flag(reader);  // used_by_curr_pic_s0_flag[i]
  }
  // The positive side counts from the current picture again, not from the last negative entry.
  poc = 0;
  for (unsigned i = 0; i < set.NumPositivePics && Readable(reader); ++i) {
    poc += static_cast<int32_t>(Ue(reader, 0, kMaxDeltaPocMinus1)) + 1;  // delta_poc_s1_minus1[i]
    set.DeltaPocS1[i] = poc;
    Flag(reader);  // used_by_curr_pic_s1_flag[i]
  }
}

// Appends dPoc to a side of the set; the set breaks a rule when that side is full.
void Append(BitReader& reader, int32_t* side, unsigned& count, int32_t dPoc) {
  // Require does not leave the function, so the test is repeated before the write. It is needed: a
  // prediction from 32 deltas offers up to 33 candidates, and they may all fall on one side.
  Require(reader, count < kMaxRefPics);
  if (count < kMaxRefPics) side[count++] = dPoc;
}

// inter_ref_pic_set_prediction: the set from the one before it (in the SPS
// RefRpsIdx is always stRpsIdx - 1), by the derivation of 7.4.8.
void PredictedSet(BitReader& reader, const RefPicSet& ref, RefPicSet& set) {
  const bool delta_rps_sign = Flag(reader);
  const uint32_t abs_delta_rps_minus1 = Ue(reader, 0, kMaxDeltaPocMinus1);
  // Lies between -32768 and 32768 and is never 0, because of the added one.
  const int32_t deltaRps = (delta_rps_sign ? -1 : 1) * (static_cast<int32_t>(abs_delta_rps_minus1) + 1);
  const unsigned NumDeltaPocs = ref.NumNegativePics + ref.NumPositivePics;
  // One flag for each delta of the reference set, at most 16 + 16, plus one for the picture that
  // set belonged to.
  bool use_delta_flag[2 * kMaxRefPics + 1];
  // The inclusive bound reads that extra flag. The number of flags depends on the reference set's
  // counts, so a wrong count there shifts everything that follows.
  for (unsigned j = 0; j <= NumDeltaPocs; ++j) {
    const bool used_by_curr_pic_flag = Flag(reader);
    // The second flag is in the stream only when the first is 0, and || reads it only then.
    use_delta_flag[j] = used_by_curr_pic_flag || Flag(reader);  // use_delta_flag, 1 when absent
  }
  // ref is still read below, so ref and set must be different objects.
  set = RefPicSet{};
  // Negative side, nearest first: positive entries from the far end, then the reference picture
  // itself, then the negative entries. With S0 = {-1, -3}, S1 = {2}, deltaRps = -1 and all flags
  // set, 2 becomes 1 and is passed over, then -1, -2 and -4 are appended.
  for (unsigned j = ref.NumPositivePics; j-- > 0;) {
    const int32_t dPoc = ref.DeltaPocS1[j] + deltaRps;
    // The flags are numbered with the negative entries first, so positive entry j has flag
    // NumNegativePics + j. A dPoc of 0 would be the current picture and goes on neither side.
    if (dPoc < 0 && use_delta_flag[ref.NumNegativePics + j]) Append(reader, set.DeltaPocS0, set.NumNegativePics, dPoc);
  }
  if (deltaRps < 0 && use_delta_flag[NumDeltaPocs]) Append(reader, set.DeltaPocS0, set.NumNegativePics, deltaRps);
  for (unsigned j = 0; j < ref.NumNegativePics; ++j) {
    const int32_t dPoc = ref.DeltaPocS0[j] + deltaRps;
    if (dPoc < 0 && use_delta_flag[j]) Append(reader, set.DeltaPocS0, set.NumNegativePics, dPoc);
  }
  // Positive side, the mirror image: negative entries from the far end, the reference picture,
  // then the positive entries. In the example above only 2 - 1 = 1 is positive, so S1 becomes {1}.
  for (unsigned j = ref.NumNegativePics; j-- > 0;) {
    const int32_t dPoc = ref.DeltaPocS0[j] + deltaRps;
    if (dPoc > 0 && use_delta_flag[j]) Append(reader, set.DeltaPocS1, set.NumPositivePics, dPoc);
  }
  if (deltaRps > 0 && use_delta_flag[NumDeltaPocs]) Append(reader, set.DeltaPocS1, set.NumPositivePics, deltaRps);
  for (unsigned j = 0; j < ref.NumPositivePics; ++j) {
    const int32_t dPoc = ref.DeltaPocS1[j] + deltaRps;
    if (dPoc > 0 && use_delta_flag[ref.NumNegativePics + j]) Append(reader, set.DeltaPocS1, set.NumPositivePics, dPoc);
  }
}

// st_ref_pic_set(stRpsIdx) for every set of the SPS.
void ShortTermRefPicSets(BitReader& reader, uint32_t num_short_term_ref_pic_sets) {
  // The deltas have no use outside this walk, but they cannot be skipped: how many flags a
  // predicted set has depends on the counts of the set before, which may itself be predicted.
  RefPicSet previous;
  RefPicSet current;
  for (uint32_t stRpsIdx = 0; stRpsIdx < num_short_term_ref_pic_sets && Readable(reader); ++stRpsIdx) {
    // The first set has nothing to be predicted from, so its flag is not in the stream; && keeps
    // it from being read.
    const bool inter_ref_pic_set_prediction_flag = stRpsIdx != 0 && Flag(reader);
    if (inter_ref_pic_set_prediction_flag)
      PredictedSet(reader, previous, current);
    else
      ExplicitSet(reader, current);
    // A copy, so that the next PredictedSet reads one object while it clears and fills the other.
    previous = current;
  }
}

// sub_layer_hrd_parameters(subLayerId).
void SubLayerHrdParameters(BitReader& reader, uint32_t CpbCnt, bool sub_pic_hrd_params_present_flag) {
  // CpbCnt is the true count, one already added by the caller, hence < here.
  for (uint32_t i = 0; i < CpbCnt && Readable(reader); ++i) {
    Ue(reader);  // bit_rate_value_minus1[i]
    Ue(reader);  // cpb_size_value_minus1[i]
    if (sub_pic_hrd_params_present_flag) {
      Ue(reader);  // cpb_size_du_value_minus1[i]
      Ue(reader);  // bit_rate_du_value_minus1[i]
    }
    Flag(reader);  // cbr_flag[i]
  }
}

// hrd_parameters(1, maxNumSubLayersMinus1).
void HrdParameters(BitReader& reader, uint32_t maxNumSubLayersMinus1) {
  // Both flags are needed again in every sub-layer below, where each one that is set brings its
  // own run of CPB entries.
  const bool nal_hrd_parameters_present_flag = Flag(reader);
  const bool vcl_hrd_parameters_present_flag = Flag(reader);
  bool sub_pic_hrd_params_present_flag = false;
  // This common part is present once if either flag is set. The sub-layer loop below runs in any
  // case, even when both are 0.
  if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
    sub_pic_hrd_params_present_flag = Flag(reader);
    if (sub_pic_hrd_params_present_flag) {
      U(reader, 8);  // tick_divisor_minus2
      U(reader, 5);  // du_cpb_removal_delay_increment_length_minus1
      Flag(reader);  // sub_pic_cpb_params_in_pic_timing_sei_flag
      U(reader, 5);  // dpb_output_delay_du_length_minus1
    }
    U(reader, 4);  // bit_rate_scale
    U(reader, 4);  // cpb_size_scale
    if (sub_pic_hrd_params_present_flag) U(reader, 4);  // cpb_size_du_scale
    U(reader, 5);  // initial_cpb_removal_delay_length_minus1
    U(reader, 5);  // au_cpb_removal_delay_length_minus1
    U(reader, 5);  // dpb_output_delay_length_minus1
  }
  for (uint32_t i = 0; i <= maxNumSubLayersMinus1 && Readable(reader); ++i) {
    const bool fixed_pic_rate_general_flag = Flag(reader);
    // The within-CVS flag is sent only when the general flag is 0, and it selects the next field:
    // a duration for a fixed rate, otherwise low_delay_hrd_flag.
    bool fixed_pic_rate_within_cvs_flag = true;  // 1 when fixed_pic_rate_general_flag is
    if (!fixed_pic_rate_general_flag) fixed_pic_rate_within_cvs_flag = Flag(reader);
    bool low_delay_hrd_flag = false;
    if (fixed_pic_rate_within_cvs_flag)
      Ue(reader, 0, 2047);  // elemental_duration_in_tc_minus1[i]
    else
      low_delay_hrd_flag = Flag(reader);
    // Low delay leaves the count out, and its value is then 0, which makes CpbCnt 1 and not 0.
    uint32_t cpb_cnt_minus1 = 0;
    if (!low_delay_hrd_flag) cpb_cnt_minus1 = Ue(reader, 0, kMaxCpbCntMinus1);
    const uint32_t CpbCnt = cpb_cnt_minus1 + 1;
    if (nal_hrd_parameters_present_flag) SubLayerHrdParameters(reader, CpbCnt, sub_pic_hrd_params_present_flag);
    if (vcl_hrd_parameters_present_flag) SubLayerHrdParameters(reader, CpbCnt, sub_pic_hrd_params_present_flag);
  }
}

// vui_parameters() after aspect_ratio_info (E.2.1).
void VuiParametersAfterAspect(BitReader& reader, uint32_t sps_max_sub_layers_minus1) {
  VuiSignalAndChromaLocation(reader);
  Flag(reader);        // neutral_chroma_indication_flag
  Flag(reader);        // field_seq_flag
  Flag(reader);        // frame_field_info_present_flag
  // This window is separate from the conformance window, and its offsets do not enter the
  // CodedSize.
  if (Flag(reader)) {  // default_display_window_flag
    Ue(reader);        // def_disp_win_left_offset
    Ue(reader);        // def_disp_win_right_offset
    Ue(reader);        // def_disp_win_top_offset
    Ue(reader);        // def_disp_win_bottom_offset
  }
  if (Flag(reader)) {                // vui_timing_info_present_flag
    // As in H.264, the ranges exclude 0.
    U(reader, 32, 1, UINT32_MAX);    // vui_num_units_in_tick
    U(reader, 32, 1, UINT32_MAX);    // vui_time_scale
    // The tick count follows only when the flag before it is 1.
    if (Flag(reader)) Ue(reader);    // vui_poc_proportional_to_timing_flag, vui_num_ticks_poc_diff_one_minus1
    // The HRD has one entry for each sub-layer, so the count from the start of the SPS is handed
    // down to here.
    if (Flag(reader)) HrdParameters(reader, sps_max_sub_layers_minus1);  // vui_hrd_parameters_present_flag
  }
  if (Flag(reader)) {              // bitstream_restriction_flag
    Flag(reader);                  // tiles_fixed_structure_flag
    Flag(reader);                  // motion_vectors_over_pic_boundaries_flag
    Flag(reader);                  // restricted_ref_pic_lists_flag
    Ue(reader, 0, 4095);           // min_spatial_segmentation_idc
    Ue(reader, 0, kMaxDenom);      // max_bytes_per_pic_denom
    Ue(reader, 0, kMaxDenom);      // max_bits_per_min_cu_denom
    Ue(reader, 0, kMaxMvLength);   // log2_max_mv_length_horizontal
    Ue(reader, 0, kMaxMvLength);   // log2_max_mv_length_vertical
  }
}

}  // namespace

// Follows the syntax to its end, as ReadH264Sps does, for the same final check by Finish. More
// values have to be kept here: block sizes bound later block sizes, bit depths bound the PCM
// depths, and the POC length gives the width of the long-term entries. The reader is passed by
// value, so the caller's copy stays where it was.
SpsAspect ReadHevcSps(BitReader reader) {
  U(reader, 4);  // sps_video_parameter_set_id
  const uint32_t sps_max_sub_layers_minus1 = U(reader, 3, 0, kMaxSubLayersMinus1);
  const bool sps_temporal_id_nesting_flag = Flag(reader);
  // With a single temporal sub-layer the nesting flag must be 1.
  Require(reader, sps_max_sub_layers_minus1 > 0 || sps_temporal_id_nesting_flag);
  ProfileTierLevel(reader, std::min(sps_max_sub_layers_minus1, kMaxSubLayersMinus1));
  Ue(reader, 0, 15);  // sps_seq_parameter_set_id
  const uint32_t chroma_format_idc = Ue(reader, 0, 3);
  bool separate_colour_plane_flag = false;
  if (chroma_format_idc == kChroma444) separate_colour_plane_flag = Flag(reader);
  const uint64_t pic_width_in_luma_samples = Ue(reader, 1, kMaxPictureSide);
  const uint64_t pic_height_in_luma_samples = Ue(reader, 1, kMaxPictureSide);
  // 64 bits wide, as the offsets have no upper limit of their own and are added and doubled below.
  uint64_t conf_win_left_offset = 0, conf_win_right_offset = 0, conf_win_top_offset = 0, conf_win_bottom_offset = 0;
  if (Flag(reader)) {  // conformance_window_flag
    conf_win_left_offset = Ue(reader);
    conf_win_right_offset = Ue(reader);
    conf_win_top_offset = Ue(reader);
    conf_win_bottom_offset = Ue(reader);
  }
  const uint32_t bit_depth_luma_minus8 = Ue(reader, 0, 8);
  const uint32_t bit_depth_chroma_minus8 = Ue(reader, 0, 8);
  const uint32_t log2_max_pic_order_cnt_lsb_minus4 = Ue(reader, 0, 12);
  const bool sps_sub_layer_ordering_info_present_flag = Flag(reader);
  // With the flag at 0 only the highest sub-layer has an entry: for sps_max_sub_layers_minus1 of 2
  // the loop runs once, from 2 to 2; with the flag at 1 it runs for 0, 1 and 2.
  for (uint32_t i = sps_sub_layer_ordering_info_present_flag ? 0 : sps_max_sub_layers_minus1;
       i <= sps_max_sub_layers_minus1 && Readable(reader); ++i) {
    const uint32_t sps_max_dec_pic_buffering_minus1 = Ue(reader, 0, kMaxDpbSizeMinus1);
    // Pictures waiting to be output occupy the buffer, so their number is bounded by the size just
    // read.
    Ue(reader, 0, sps_max_dec_pic_buffering_minus1);  // sps_max_num_reorder_pics[i]
    Ue(reader);                                       // sps_max_latency_increase_plus1[i]
  }
  const uint32_t log2_min_luma_coding_block_size_minus3 = Ue(reader, 0, 3);
  // Between 3 and 6, that is blocks of 8 to 64 samples, so the subtraction from 6 in the next
  // range cannot go below 0.
  const uint32_t MinCbLog2SizeY = log2_min_luma_coding_block_size_minus3 + 3;
  // log2_diff_max_min_luma_coding_block_size: CtbLog2SizeY 4 to 6.
  const uint32_t CtbLog2SizeY = MinCbLog2SizeY + Ue(reader, 0, 6 - MinCbLog2SizeY);
  // The range above still admits a minimum of 3 with a difference of 0, an 8x8 tree block, which
  // this refuses.
  Require(reader, CtbLog2SizeY >= 4);
  // The picture is a whole number of minimum coding blocks.
  Require(reader, pic_width_in_luma_samples % (uint64_t{1} << MinCbLog2SizeY) == 0 &&
                      pic_height_in_luma_samples % (uint64_t{1} << MinCbLog2SizeY) == 0);
  // The transform block must be smaller than the smallest coding block: with MinCbLog2SizeY at 3
  // only the code 0 is allowed, for 4x4.
  const uint32_t MinTbLog2SizeY = Ue(reader, 0, MinCbLog2SizeY - 3) + 2;  // log2_min_luma_transform_block_size_minus2
  // MinTbLog2SizeY < MinCbLog2SizeY <= CtbLog2SizeY, and MinCbLog2SizeY <= 6: no subtraction below wraps.
  Ue(reader, 0, std::min(CtbLog2SizeY, 5u) - MinTbLog2SizeY);  // log2_diff_max_min_luma_transform_block_size
  // The depth may go from the tree block down to the smallest transform: for log2 sizes 6 and 2,
  // up to 4.
  Ue(reader, 0, CtbLog2SizeY - MinTbLog2SizeY);  // max_transform_hierarchy_depth_inter
  Ue(reader, 0, CtbLog2SizeY - MinTbLog2SizeY);  // max_transform_hierarchy_depth_intra
  // && reads the second flag only when the first is 1, as the syntax requires.
  if (Flag(reader) && Flag(reader))  // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
    ScalingListData(reader);
  Flag(reader);        // amp_enabled_flag
  Flag(reader);        // sample_adaptive_offset_enabled_flag
  if (Flag(reader)) {  // pcm_enabled_flag
    // The PCM depth may not exceed the stream's: for 8 bits, bit_depth_luma_minus8 is 0 and the
    // highest coded value is 7.
    U(reader, 4, 0, bit_depth_luma_minus8 + 7);    // pcm_sample_bit_depth_luma_minus1
    U(reader, 4, 0, bit_depth_chroma_minus8 + 7);  // pcm_sample_bit_depth_chroma_minus1
    const uint32_t Log2MinIpcmCbSizeY = Ue(reader, 0, 2) + 3;  // log2_min_pcm_luma_coding_block_size_minus3
    // PCM blocks go up to 32x32 even where the tree block is 64x64.
    const uint32_t maxIpcm = std::min(CtbLog2SizeY, 5u);
    const bool minInRange = Log2MinIpcmCbSizeY >= std::min(MinCbLog2SizeY, 5u) && Log2MinIpcmCbSizeY <= maxIpcm;
    Require(reader, minInRange);
    // The subtraction is made only when the minimum is in range. With CtbLog2SizeY at 4 and a
    // minimum read as 5, the unsigned 4 - 5 would wrap to a huge upper limit.
    Ue(reader, 0, minInRange ? maxIpcm - Log2MinIpcmCbSizeY : 0);  // log2_diff_max_min_pcm_luma_coding_block_size
    Flag(reader);  // pcm_loop_filter_disabled_flag
  }
  ShortTermRefPicSets(reader, Ue(reader, 0, kMaxShortTermSets));  // num_short_term_ref_pic_sets
  if (Flag(reader)) {  // long_term_ref_pics_present_flag
    // Each entry is a POC value of log2_max_pic_order_cnt_lsb_minus4 + 4 bits and one flag. With
    // that field at 4 an entry has 9 bits, so three entries skip 27; the largest case is 32 * 17 =
    // 544.
    const uint32_t num_long_term_ref_pics_sps = Ue(reader, 0, kMaxLongTermPics);
    // lt_ref_pic_poc_lsb_sps[i], used_by_curr_pic_lt_sps_flag[i]
    SkipBits(reader, num_long_term_ref_pics_sps * (log2_max_pic_order_cnt_lsb_minus4 + 4 + 1));
  }
  Flag(reader);  // sps_temporal_mvp_enabled_flag
  Flag(reader);  // strong_intra_smoothing_enabled_flag

  // SubWidthC and SubHeightC (Table 6-1); 1 without chroma or with separate planes.
  const bool monochrome = chroma_format_idc == 0 || separate_colour_plane_flag;
  // 4:2:2 halves only the width, so it gets 2 here and 1 for the height.
  const uint64_t SubWidthC = (monochrome || chroma_format_idc == kChroma444) ? 1 : 2;
  const uint64_t SubHeightC = (!monochrome && chroma_format_idc == 1) ? 2 : 1;
  // The offsets count chroma samples and are scaled to luma: a 4:2:0 picture coded as 1920x1088
  // with a bottom offset of 4 crops 2 * 4 = 8 rows.
  const CodedSize size{pic_width_in_luma_samples, pic_height_in_luma_samples,
                       SubWidthC * (conf_win_left_offset + conf_win_right_offset),
                       SubHeightC * (conf_win_top_offset + conf_win_bottom_offset)};
  SpsAspect sps;
  ReadVuiAspect(reader, size, sps);  // vui_parameters_present_flag, aspect_ratio_info
  if (Stops(sps)) return Finish(reader, sps);
  if (sps.Result != SpsRead::kNoVui) VuiParametersAfterAspect(reader, sps_max_sub_layers_minus1);
  // Unlike in H.264, fields follow even when there is no VUI, so this flag is read in both cases.
  if (Flag(reader)) {  // sps_extension_present_flag
    // All the extension flags come before the first extension's data, so they are collected first
    // and then handled in the same order.
    const bool sps_range_extension_flag = Flag(reader);
    const bool sps_multilayer_extension_flag = Flag(reader);
    const bool sps_3d_extension_flag = Flag(reader);
    const bool sps_scc_extension_flag = Flag(reader);
    const uint32_t sps_extension_4bits = U(reader, 4);
    if (sps_range_extension_flag) SkipBits(reader, 9);  // sps_range_extension(): nine flags
    if (sps_multilayer_extension_flag) Flag(reader);    // inter_view_mv_vert_constraint_flag
    // The 3D and screen-content extensions and extension data run on past what this reader knows.
    if (sps_3d_extension_flag || sps_scc_extension_flag || sps_extension_4bits != 0) return FinishUnknown(reader, sps);
  }
  return Finish(reader, sps);  // rbsp_trailing_bits()
}

}  // namespace ambrelt::video
