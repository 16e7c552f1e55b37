// Table E-1 and the choice of a new sample aspect ratio.
#include "video/SampleAspect.h"

#include <cmath>
#include <cstdint>
#include <numeric>

namespace ambrelt::video {

namespace {

// Judges closeness in floating point but builds an extended ratio in exact integers. ChooseAspect
// first tests the stated aspect, then lets the SPS's Idc pick the path, so the form of the field,
// table value or extended, stays as it was. Verdicts other than kChange return the SPS's own Idc.
constexpr uint64_t kMaxSarSide = 65535;  // sar_width and sar_height are 16 bits

// How far (relative) the picture shown with sample aspect sar lies from wanted.
double Distance(const SpsAspect& sps, Ratio sar, Ratio wanted) {
  // 720 x 576 with 16:11 displays at 1.818; against 16:9 (1.778) the distance is about 0.023. Both
  // heights must be above 0.
  const double display = (double(sps.Width) * sar.Width) / (double(sps.Height) * sar.Height);
  const double target = double(wanted.Width) / wanted.Height;
  return std::fabs(display / target - 1.0);
}

bool Specified(Ratio sar) { return sar.Width != 0 && sar.Height != 0; }

}  // namespace

Ratio StatedSampleAspect(const SpsAspect& sps) {
  if (sps.Idc == kExtendedSar) return Ratio{sps.SarWidth, sps.SarHeight};
  if (sps.Idc >= kFirstTableIdc && sps.Idc <= kLastTableIdc) return kSampleAspects[sps.Idc];
  return Ratio{0, 0};
}

AspectChoice ChooseAspect(const SpsAspect& sps, Ratio wanted) {
  const Ratio stated = StatedSampleAspect(sps);
  // Specified comes first because Distance would divide by a zero SarHeight.
  if (Specified(stated) && Distance(sps, stated, wanted) <= kAspectTolerance)
    return AspectChoice{AspectVerdict::kAlreadyWanted, sps.Idc, sps.SarWidth, sps.SarHeight};

  if (sps.Idc == kExtendedSar) {
    // sar = wanted * height / width, reduced: 720 x 576 at 16:9 is 64:45.
    uint64_t sarWidth = uint64_t{wanted.Width} * sps.Height;
    uint64_t sarHeight = uint64_t{wanted.Height} * sps.Width;
    const uint64_t divisor = std::gcd(sarWidth, sarHeight);
    sarWidth /= divisor;
    sarHeight /= divisor;
    // Tested after reduction: 7680 x 4320 at 16:9 gives 69120:69120, which fits only as 1:1.
    if (sarWidth > kMaxSarSide || sarHeight > kMaxSarSide)
      return AspectChoice{AspectVerdict::kRatioTooLarge, sps.Idc, sps.SarWidth, sps.SarHeight};
    return AspectChoice{AspectVerdict::kChange, kExtendedSar, static_cast<uint16_t>(sarWidth),
                        static_cast<uint16_t>(sarHeight)};
  }

  uint8_t best = 0;
  double bestDistance = kAspectTolerance;
  for (uint8_t idc = kFirstTableIdc; idc <= kLastTableIdc; ++idc) {
    const double distance = Distance(sps, kSampleAspects[idc], wanted);
    // The first match may lie exactly at the tolerance; later ones must be strictly closer, so
    // ties keep the lower idc. For 720 x 576 at 16:9, idc 4 (0.023) beats idc 11 (0.041).
    if (distance <= bestDistance && (best == 0 || distance < bestDistance)) {
      best = idc;
      bestDistance = distance;
    }
  }
  if (best == 0) return AspectChoice{AspectVerdict::kNoTableValue, sps.Idc, 0, 0};
  return AspectChoice{AspectVerdict::kChange, best, 0, 0};
}

}  // namespace ambrelt::video
