// What a run did, for people (standard error) and for programs (JSON).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/play/Play.h"

namespace ambrelt::host {

nlohmann::json SummaryJson(const PlayReport& report);
std::string SummaryText(const PlayReport& report);

}  // namespace ambrelt::host
