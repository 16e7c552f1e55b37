// The sample aspect ratios of Table E-1 (H.264 and HEVC alike) and the choice
// of a new one that shows a picture of a given size at a wanted display aspect.
#pragma once

#include <cstdint>

#include "video/SpsAspect.h"

namespace ambrelt::video {

struct Ratio {
  uint32_t Width;
  uint32_t Height;
};

constexpr Ratio kDisplay16x9{16, 9};
constexpr Ratio kDisplay4x3{4, 3};
// A display aspect within 5 % of the wanted one counts as the wanted one.
constexpr double kAspectTolerance = 0.05;

constexpr uint8_t kFirstTableIdc = 1;   // 1:1
constexpr uint8_t kLastTableIdc = 16;   // 2:1
// aspect_ratio_idc 1..16 of Table E-1; 0 is "unspecified", 17..254 reserved.
constexpr Ratio kSampleAspects[kLastTableIdc + 1] = {
    {0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

// The sample aspect an SPS states: its table entry, or sar_width:sar_height
// for Extended_SAR; {0, 0} when unspecified (idc 0, a reserved idc, a zero
// in the extended ratio).
Ratio StatedSampleAspect(const SpsAspect& sps);

enum class AspectVerdict : uint8_t {
  kAlreadyWanted,  // the stated aspect shows the picture within 5 % of the wanted one
  kChange,         // the new value below does
  kNoTableValue,   // no value of Table E-1 does (an Extended_SAR would be needed)
  kRatioTooLarge,  // the exact ratio does not fit sar_width and sar_height
};

struct AspectChoice {
  AspectVerdict Verdict;
  uint8_t Idc;         // the new aspect_ratio_idc (kExtendedSar for an exact ratio)
  uint16_t SarWidth;   // the new sar_width and sar_height, with kExtendedSar
  uint16_t SarHeight;
};

// For an SPS read up to its aspect (Result kAspect): keeps a Table E-1 value
// a table value (or an unspecified idc becomes one), the one whose display
// aspect at this size comes closest to wanted; keeps Extended_SAR and writes
// the exact ratio, reduced.
AspectChoice ChooseAspect(const SpsAspect& sps, Ratio wanted);

}  // namespace ambrelt::video
