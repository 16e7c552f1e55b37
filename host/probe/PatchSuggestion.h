// A patch-file channel section for one probed programme: the keys the
// matching rule compares, the PIDs, and the keywords that would fix what was seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/UTuner.h"
#include "host/probe/Probe.h"

namespace ambrelt::host {

// What the command line knows and the recording cannot.
struct SectionTuning {
  uint8_t TunerType = kDvbS;
  bool TunerGiven = false;  // false: TunerType is the default, assumed
  std::optional<int32_t> Frequency;
  std::optional<int32_t> Symbolrate;
  std::optional<uint8_t> Polarity;  // 0 horizontal, 1 vertical
  // Keywords (kPatch*) the user asked for on top of probe's own; 16:9 or 4:3
  // among them takes the place of the aspect probe would choose.
  uint8_t Added = 0;
};

struct PatchSuggestion {
  TChannelRecord Channel{};  // what the patch file's loader makes of the section
  std::string PatchType;     // the suggested keywords; empty when nothing seen needs one
  std::string AspectSeen;    // "4:3", "16:9", ...; empty when no sequence header was seen
  std::string GuideSays;     // the programme guide against the video's headers: agreeing or not; empty without a guide
  std::string Text;          // the section, lines ending in '\n', ready to paste
};

// The section named sectionName ("Channel0") for programme of report.
PatchSuggestion SuggestSection(const ProbeReport& report, const Programme& programme, const SectionTuning& tuning,
                               const std::string& sectionName);

}  // namespace ambrelt::host
