// The pieces of a tune's report that play and lint both print: the PIDs, an
// entry, the tune's JSON and the entries' first differences from a channel.
// One renderer each, so both commands say them alike.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel/UTuner.h"
#include "host/entries/EntryChecks.h"
#include "host/entries/EntryTunes.h"
#include "host/entries/PatchSources.h"

namespace ambrelt::host {

// "512 (0x0200), 513 (0x0201)"
std::string PidsText(const PidSet& pids);

// {file, line, section, keywords} of entry index of loaded.
nlohmann::json EntryJson(const PatchEntries& loaded, size_t index);

// {pids, active (EntryJson, or null), wait_for_pes_start}.
nlohmann::json TuneJson(const PatchEntries& loaded, const TuneResult& tune);

// Each entry's first difference from a channel, and the entry nearest it
// when none matches: the one whose difference comes last in the rule.
struct EntryDifferences {
  std::vector<Difference> Differences;  // per entry, in load order
  std::optional<size_t> Nearest;
};
EntryDifferences DifferencesFrom(const TChannelRecord& channel, std::span<const TChannelRecord> records);

// The keywords of entry index that do nothing because active, another entry
// that describes the same channel, drives the patcher: the plug-in edits by
// the active entry's keywords and PIDs alone (it registers the PIDs of every
// matching entry, and SCRAMBLEDFLAG of any of them acts). Each in a sentence
// that names both entries; empty when every keyword acts, or cannot act on
// its own anyway (EntryWarnings says why).
std::vector<std::string> ShadowedKeywords(const PatchEntries& loaded, size_t index, size_t active);
// EntryDifferences::Nearest alone, with no words made: for a tune among many entries.
std::optional<size_t> NearestEntry(const TChannelRecord& channel, std::span<const TChannelRecord> records);

}  // namespace ambrelt::host
