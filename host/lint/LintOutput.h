// What `ambrelt-host lint` prints: diagnostics as FILE:LINE: reason (so
// editors jump to them), then the entries and the PIDs a tune registers; or
// the same as one JSON document.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/lint/Lint.h"

namespace ambrelt::host {

std::string LintText(const LintReport& report);
nlohmann::json LintJson(const LintReport& report);

}  // namespace ambrelt::host
