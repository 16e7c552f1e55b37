// What the broadcast itself says of the picture's shape, beside the video's
// headers: the programme guide's present event, else the active format
// description in the video when its code implies a frame shape.
#pragma once

#include <optional>
#include <string>

#include "host/tuning/GuideAspect.h"
#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

struct PictureEvidence {
  std::string Text;  // "the programme guide's present event says 16:9 (...)"
  PictureShape Shape;
};

// videoSeen: what the programme's video showed; nullptr when it was not watched.
std::optional<PictureEvidence> BroadcastSays(const Programme& programme, const StreamSightings* videoSeen);

// "12 active format descriptions, most with code 15 (16:9 with 4:3 shot and
// protected)"; empty when none was seen.
std::string AfdText(const StreamSightings& seen);

}  // namespace ambrelt::host
