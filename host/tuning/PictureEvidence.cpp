// The guide first: it speaks for the programme; an AFD speaks for a frame.
#include "host/tuning/PictureEvidence.h"

namespace ambrelt::host {

std::string AfdText(const StreamSightings& seen) {
  const std::optional<uint8_t> code = MostSeenAfd(seen.AfdCodes);
  if (!code) return {};
  const uint64_t all = AfdCount(seen);
  return std::to_string(all) + " active format description" + (all == 1 ? "" : "s") + ", " +
         (seen.AfdCodes[*code] == all ? "all" : "most") + " with code " + std::to_string(*code) + " (" + AfdName(*code) +
         ")";
}

std::optional<PictureEvidence> BroadcastSays(const Programme& programme, const StreamSightings* videoSeen) {
  if (programme.Guide) return PictureEvidence{GuideText(*programme.Guide), programme.Guide->Shape};
  if (!videoSeen) return std::nullopt;
  const std::optional<uint8_t> code = MostSeenAfd(videoSeen->AfdCodes);
  const std::optional<PictureShape> frame = code ? FrameShapeOfAfd(*code) : std::nullopt;
  if (!frame) return std::nullopt;
  return PictureEvidence{"the video's " + AfdText(*videoSeen) + " tell a " + PictureShapeName(*frame) + " frame",
                         *frame};
}

}  // namespace ambrelt::host
