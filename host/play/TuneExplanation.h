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
  std::optional<ConfigChoice> Config;  // where the plug-in read its patch files; none for the files of --patch
  PatchEntries Loaded;
  TuneResult Tune;                       // the first tune of the run
  std::vector<Difference> Differences;   // per loaded entry
  std::optional<size_t> Nearest;         // when none matches: the entry whose difference comes last
  std::vector<std::string> ActiveWarnings;  // why the applied entry's keywords may do nothing
  std::vector<std::string> ShadowedWarnings;  // keywords of other entries for the channel that do nothing
  bool FrequencyMissing = false;         // the channel's Frequency is 0: --frequency was not given
};

// The patch files as the plug-in reads them from a program directory.
struct LoadedPatchFiles {
  std::optional<ConfigChoice> Config;  // none for the files of --patch
  PatchEntries Loaded;
  std::vector<TChannelRecord> Records;  // of Loaded, in load order: the list the plug-in selects from
};
LoadedPatchFiles LoadPatchFiles(const std::string& programDir);

// What a tune to channel selects from files.
TuneExplanation ExplainTune(const TChannelRecord& channel, const LoadedPatchFiles& files);

// A tune said in one line: the entry applied, or why none did and the nearest
// entry's first difference. Made without the words of every entry, so that a
// change of channel among thousands of entries costs one walk of them.
struct BriefTune {
  const PatchEntries* Loaded = nullptr;  // outlives the brief: the files of the run
  TuneResult Tune;
  std::string NoEntry;                    // empty when an entry applied
  std::optional<size_t> Nearest;          // when none applied: the entry whose difference comes last
  std::string NearestDifference;
};
BriefTune BriefOf(const TuneExplanation& explanation);
BriefTune BriefTuneTo(const TChannelRecord& channel, const LoadedPatchFiles& files);
std::string BriefText(const BriefTune& brief);
nlohmann::json BriefJson(const BriefTune& brief);

// The lines of the play summary that say it: "entry applied: …" or "no entry
// applied: …" with the reasons, each line ending in '\n'.
std::string ExplanationText(const TuneExplanation& explanation, const TChannelRecord& channel);
// The same for the JSON summary: config, patch_files, tune, entries, notes.
void AddExplanationJson(nlohmann::json& summary, const TuneExplanation& explanation, const TChannelRecord& channel);

// The same in one line, for a tune scheduled with --at: "entry applied: …"
// or "no entry applied: <why>; nearest <entry>: <first difference>".
std::string CompactExplanationText(const TuneExplanation& explanation);
// And for its JSON: pids, active, wait_for_pes_start, no_entry (why, or
// null) and nearest (the entry with its first difference, or null).
nlohmann::json CompactExplanationJson(const TuneExplanation& explanation);

// One line saying why nothing was applied, for the "nothing changed" line.
std::string NoEntryReason(const TuneExplanation& explanation);

}  // namespace ambrelt::host
