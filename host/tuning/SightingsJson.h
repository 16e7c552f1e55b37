// The counts of what a stream showed, under the same JSON keys in probe and play.
#pragma once

#include <nlohmann/json.hpp>

#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

// Adds packets, pes_starts, payloads_checked, payloads_with_ac3_sync and the
// sequence-header counts by where each header lies to object.
void AddSightingCounts(nlohmann::json& object, const StreamSightings& seen);

}  // namespace ambrelt::host
