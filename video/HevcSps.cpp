// The HEVC sequence parameter set up to the VUI's aspect_ratio_info.
#include "video/SpsAspect.h"

#include <algorithm>

namespace ambrelt::video {

namespace {

constexpr uint32_t kMaxSubLayersMinus1 = 6;
constexpr unsigned kSubLayerSlots = 8;           // sub-layer flag pairs, padded by reserved_zero_2bits
constexpr unsigned kProfileBits = 88;            // profile_space .. the last constraint flag
constexpr unsigned kLevelBits = 8;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kChroma444 = 3;
constexpr uint32_t kMaxLog2PocLsb = 16;
constexpr uint32_t kMaxShortTermSets = 64;       // num_short_term_ref_pic_sets
constexpr uint32_t kMaxLongTermPics = 32;        // num_long_term_ref_pics_sps
constexpr uint32_t kMaxDeltaPocMinus1 = 32767;   // delta_poc_s0/s1_minus1, abs_delta_rps_minus1
constexpr unsigned kMaxRefPics = 16;             // pictures on each side of a set (at most MaxDpbSize - 1)

// profile_tier_level(1, maxSubLayersMinus1): only its length matters here.
void SkipProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1) {
  SkipBits(reader, kProfileBits + kLevelBits);  // general_*
  bool profilePresent[kSubLayerSlots] = {};
  bool levelPresent[kSubLayerSlots] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = ReadFlag(reader);
    levelPresent[i] = ReadFlag(reader);
  }
  if (maxSubLayersMinus1 > 0) SkipBits(reader, 2 * (kSubLayerSlots - maxSubLayersMinus1));  // reserved_zero_2bits
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) SkipBits(reader, kProfileBits);
    if (levelPresent[i]) SkipBits(reader, kLevelBits);
  }
}

// scaling_list_data().
void SkipScalingListData(BitReader& reader) {
  for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
    for (unsigned matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
      if (!ReadFlag(reader)) {  // scaling_list_pred_mode_flag
        ReadUe(reader);         // scaling_list_pred_matrix_id_delta
        continue;
      }
      const unsigned coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
      if (sizeId > 1) ReadSe(reader);  // scaling_list_dc_coef_minus8
      for (unsigned i = 0; i < coefficients && !reader.Overrun; ++i) ReadSe(reader);  // scaling_list_delta_coef
    }
  }
}

// The delta POCs of one short-term set (DeltaPocS0, DeltaPocS1): the next set
// may be predicted from it.
struct RefPicSet {
  unsigned NumNegative = 0;
  unsigned NumPositive = 0;
  int32_t S0[kMaxRefPics] = {};
  int32_t S1[kMaxRefPics] = {};
};

bool ReadExplicitSet(BitReader& reader, RefPicSet& set) {
  const uint32_t negative = ReadUe(reader);
  const uint32_t positive = ReadUe(reader);
  if (negative > kMaxRefPics || positive > kMaxRefPics) return false;
  set.NumNegative = negative;
  set.NumPositive = positive;
  int32_t poc = 0;
  for (unsigned i = 0; i < negative; ++i) {
    const uint32_t deltaMinus1 = ReadUe(reader);
    if (deltaMinus1 > kMaxDeltaPocMinus1) return false;
    poc -= static_cast<int32_t>(deltaMinus1) + 1;
    set.S0[i] = poc;
    SkipBits(reader, 1);  // used_by_curr_pic_s0_flag
  }
  poc = 0;
  for (unsigned i = 0; i < positive; ++i) {
    const uint32_t deltaMinus1 = ReadUe(reader);
    if (deltaMinus1 > kMaxDeltaPocMinus1) return false;
    poc += static_cast<int32_t>(deltaMinus1) + 1;
    set.S1[i] = poc;
    SkipBits(reader, 1);  // used_by_curr_pic_s1_flag
  }
  return true;
}

// Appends dPoc to a side of the set; false when that side is full.
bool Append(int32_t* side, unsigned& count, int32_t dPoc) {
  if (count == kMaxRefPics) return false;
  side[count++] = dPoc;
  return true;
}

// inter_ref_pic_set_prediction: the set from the one before it (in the SPS
// RefRpsIdx is always stRpsIdx - 1), by the derivation of 7.4.8.
bool ReadPredictedSet(BitReader& reader, const RefPicSet& ref, RefPicSet& set) {
  const bool sign = ReadFlag(reader);  // delta_rps_sign
  const uint32_t absMinus1 = ReadUe(reader);
  if (absMinus1 > kMaxDeltaPocMinus1) return false;
  const int32_t deltaRps = (sign ? -1 : 1) * (static_cast<int32_t>(absMinus1) + 1);
  const unsigned numDeltaPocs = ref.NumNegative + ref.NumPositive;
  bool useDelta[2 * kMaxRefPics + 1];
  for (unsigned j = 0; j <= numDeltaPocs; ++j) {
    const bool used = ReadFlag(reader);  // used_by_curr_pic_flag
    useDelta[j] = used || ReadFlag(reader);  // use_delta_flag, 1 when absent
  }
  set = RefPicSet{};
  bool fits = true;
  for (unsigned j = ref.NumPositive; j-- > 0;) {
    const int32_t dPoc = ref.S1[j] + deltaRps;
    if (dPoc < 0 && useDelta[ref.NumNegative + j]) fits &= Append(set.S0, set.NumNegative, dPoc);
  }
  if (deltaRps < 0 && useDelta[numDeltaPocs]) fits &= Append(set.S0, set.NumNegative, deltaRps);
  for (unsigned j = 0; j < ref.NumNegative; ++j) {
    const int32_t dPoc = ref.S0[j] + deltaRps;
    if (dPoc < 0 && useDelta[j]) fits &= Append(set.S0, set.NumNegative, dPoc);
  }
  for (unsigned j = ref.NumNegative; j-- > 0;) {
    const int32_t dPoc = ref.S0[j] + deltaRps;
    if (dPoc > 0 && useDelta[j]) fits &= Append(set.S1, set.NumPositive, dPoc);
  }
  if (deltaRps > 0 && useDelta[numDeltaPocs]) fits &= Append(set.S1, set.NumPositive, deltaRps);
  for (unsigned j = 0; j < ref.NumPositive; ++j) {
    const int32_t dPoc = ref.S1[j] + deltaRps;
    if (dPoc > 0 && useDelta[ref.NumNegative + j]) fits &= Append(set.S1, set.NumPositive, dPoc);
  }
  return fits;
}

// st_ref_pic_set(index) for every set of the SPS.
bool ReadShortTermSets(BitReader& reader, uint32_t count) {
  RefPicSet previous;
  RefPicSet current;
  for (uint32_t i = 0; i < count; ++i) {
    const bool predicted = i != 0 && ReadFlag(reader);  // inter_ref_pic_set_prediction_flag
    if (!(predicted ? ReadPredictedSet(reader, previous, current) : ReadExplicitSet(reader, current))) return false;
    if (reader.Overrun) return true;
    previous = current;
  }
  return true;
}

}  // namespace

SpsAspect ReadHevcSps(BitReader reader) {
  SkipBits(reader, 4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = ReadBits(reader, 3);
  SkipBits(reader, 1);  // sps_temporal_id_nesting_flag
  if (maxSubLayersMinus1 > kMaxSubLayersMinus1) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  SkipProfileTierLevel(reader, maxSubLayersMinus1);
  ReadUe(reader);  // sps_seq_parameter_set_id
  const uint32_t chromaFormatIdc = ReadUe(reader);
  if (chromaFormatIdc > kMaxChromaFormatIdc) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  bool separateColourPlane = false;
  if (chromaFormatIdc == kChroma444) separateColourPlane = ReadFlag(reader);
  const uint64_t width = ReadUe(reader);   // pic_width_in_luma_samples
  const uint64_t height = ReadUe(reader);  // pic_height_in_luma_samples
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (ReadFlag(reader)) {  // conformance_window_flag
    left = ReadUe(reader);
    right = ReadUe(reader);
    top = ReadUe(reader);
    bottom = ReadUe(reader);
  }
  ReadUe(reader);  // bit_depth_luma_minus8
  ReadUe(reader);  // bit_depth_chroma_minus8
  // log2_max_pic_order_cnt_lsb_minus4, held to its range before the 4 is added, which could wrap a 32-bit code.
  const uint32_t log2PocLsbMinus4 = ReadUe(reader);
  if (log2PocLsbMinus4 > kMaxLog2PocLsb - 4) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  const uint32_t log2PocLsb = log2PocLsbMinus4 + 4;
  const bool orderingForEach = ReadFlag(reader);  // sps_sub_layer_ordering_info_present_flag
  for (uint32_t i = orderingForEach ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    ReadUe(reader);  // sps_max_dec_pic_buffering_minus1[i]
    ReadUe(reader);  // sps_max_num_reorder_pics[i]
    ReadUe(reader);  // sps_max_latency_increase_plus1[i]
  }
  ReadUe(reader);  // log2_min_luma_coding_block_size_minus3
  ReadUe(reader);  // log2_diff_max_min_luma_coding_block_size
  ReadUe(reader);  // log2_min_luma_transform_block_size_minus2
  ReadUe(reader);  // log2_diff_max_min_luma_transform_block_size
  ReadUe(reader);  // max_transform_hierarchy_depth_inter
  ReadUe(reader);  // max_transform_hierarchy_depth_intra
  if (ReadFlag(reader) && ReadFlag(reader))  // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
    SkipScalingListData(reader);
  SkipBits(reader, 2);     // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (ReadFlag(reader)) {  // pcm_enabled_flag
    SkipBits(reader, 8);   // pcm_sample_bit_depth_luma_minus1, pcm_sample_bit_depth_chroma_minus1
    ReadUe(reader);        // log2_min_pcm_luma_coding_block_size_minus3
    ReadUe(reader);        // log2_diff_max_min_pcm_luma_coding_block_size
    SkipBits(reader, 1);   // pcm_loop_filter_disabled_flag
  }
  const uint32_t shortTermSets = ReadUe(reader);
  if (shortTermSets > kMaxShortTermSets || !ReadShortTermSets(reader, shortTermSets))
    return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  if (ReadFlag(reader)) {  // long_term_ref_pics_present_flag
    const uint32_t longTerm = ReadUe(reader);
    if (longTerm > kMaxLongTermPics) return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
    SkipBits(reader, longTerm * (log2PocLsb + 1));  // lt_ref_pic_poc_lsb_sps[i], used_by_curr_pic_lt_sps_flag[i]
  }
  SkipBits(reader, 2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag

  // SubWidthC and SubHeightC (Table 6-1); 1 without chroma or with separate planes.
  const bool monochrome = chromaFormatIdc == 0 || separateColourPlane;
  const uint64_t subWidth = (monochrome || chromaFormatIdc == kChroma444) ? 1 : 2;
  const uint64_t subHeight = (!monochrome && chromaFormatIdc == 1) ? 2 : 1;
  const uint64_t cropX = subWidth * (left + right);
  const uint64_t cropY = subHeight * (top + bottom);
  return ReadVuiAspect(reader, {width, height, cropX, cropY});
}

}  // namespace ambrelt::video
