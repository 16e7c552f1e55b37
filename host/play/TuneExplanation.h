// Why a play patched what it did: the patch files the plug-in read, the entry
// a tune to the channel selects, or for each entry the field that kept it
// from the channel. The plug-in says nothing; the host works it out with the
// plug-in's own loader and selection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel/UTuner.h"
#include "host/entries/EntryChecks.h"
#include "host/entries/EntryTunes.h"
#include "host/entries/PatchSources.h"

namespace ambrelt::host {

struct TuneExplanation {
  std::optional<ConfigChoice> Config;  // where the plug-in read its patch files
  PatchEntries Loaded;
  TuneResult Tune;                       // the first tune of the run
  std::vector<Difference> Differences;   // per loaded entry
  std::optional<size_t> Nearest;         // when none matches: the entry whose difference comes last
  std::vector<std::string> ActiveWarnings;  // why the applied entry's keywords may do nothing
  bool FrequencyMissing = false;         // the channel's Frequency is 0: --frequency was not given
};

// What the plug-in loaded for programDir and what a tune to channel selects.
TuneExplanation ExplainTune(const TChannelRecord& channel, const std::string& programDir);

// The lines of the play summary that say it: "entry applied: …" or "no entry
// applied: …" with the reasons, each line ending in '\n'.
std::string ExplanationText(const TuneExplanation& explanation, const TChannelRecord& channel);
// The same for the JSON summary: config, patch_files, tune, entries, notes.
void AddExplanationJson(nlohmann::json& summary, const TuneExplanation& explanation, const TChannelRecord& channel);

// One line saying why nothing was applied, for the "nothing changed" line.
std::string NoEntryReason(const TuneExplanation& explanation);

}  // namespace ambrelt::host
