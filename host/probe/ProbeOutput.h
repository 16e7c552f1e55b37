// What `ambrelt-host probe` prints: the programmes in words with their
// suggested sections, or the same as one JSON document.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/probe/PatchSuggestion.h"
#include "host/probe/Probe.h"

namespace ambrelt::host {

// Throws HostError when sid is given and the PAT has no such programme.
void CheckProgrammeExists(const ProbeReport& report, std::optional<uint16_t> sid, const std::string& name);

// Every programme; the sections for the one with sid (every one when absent).
std::string ProbeText(const ProbeReport& report, const std::string& name, std::optional<uint16_t> sid,
                      const SectionTuning& tuning);
nlohmann::json ProbeJson(const ProbeReport& report, const std::string& name, std::optional<uint16_t> sid,
                         const SectionTuning& tuning);

}  // namespace ambrelt::host
