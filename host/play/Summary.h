// What a run did, for people (standard error) and for programs (JSON).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/play/Play.h"

namespace ambrelt::host {

nlohmann::json SummaryJson(const PlayReport& report);
// Empty when the plug-in changed a packet; otherwise why it changed none, in one line.
std::string NothingChangedReason(const PlayReport& report);
std::string SummaryText(const PlayReport& report);

}  // namespace ambrelt::host
