// Grouping patch entries by what ChannelsMatch compares, so that each walk
// of SelectPatches sees only entries that can match.
#include "host/entries/EntryTunes.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace ambrelt::host {

namespace {

// The fields two records must share exactly to match when the first has
// this tuner type; the frequency is compared apart. Symbol rate and
// polarity count only on satellite.
using GroupKey = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, int32_t, uint8_t>;

GroupKey GroupOf(const TChannelRecord& r) {
  const bool satellite = r.TunerType == kDvbS;
  return {r.TunerType, r.StreamID, r.SID, r.PMTPID, r.VPID, satellite ? r.Symbolrate : 0,
          satellite ? r.Polarity : uint8_t{0}};
}

TuneResult FromSelection(const SelectedPatches& selection, const PidSet& pids, const TChannelRecord* base,
                         const std::vector<size_t>& positions) {
  TuneResult result;
  result.Pids = pids;
  result.WaitForPesStart = selection.WaitForPesStart;
  if (selection.ActiveEntry) result.Active = positions[static_cast<size_t>(selection.ActiveEntry - base)];
  return result;
}

}  // namespace

TuneResult TuneTo(const TChannelRecord& channel, std::span<const TChannelRecord> list) {
  PidSet pids{};
  const SelectedPatches selection = SelectPatches(channel, list, pids);
  TuneResult result;
  result.Pids = pids;
  result.WaitForPesStart = selection.WaitForPesStart;
  if (selection.ActiveEntry) result.Active = static_cast<size_t>(selection.ActiveEntry - list.data());
  return result;
}

std::vector<TuneResult> TuneEachEntry(std::span<const TChannelRecord> list) {
  // Group -> frequency -> positions in the list, ascending.
  std::map<GroupKey, std::map<int32_t, std::vector<size_t>>> groups;
  for (size_t i = 0; i < list.size(); ++i) groups[GroupOf(list[i])][list[i].Frequency].push_back(i);

  std::map<std::pair<GroupKey, int32_t>, TuneResult> walked;
  std::vector<TuneResult> results;
  results.reserve(list.size());
  std::vector<size_t> positions;
  std::vector<TChannelRecord> candidates;
  for (const TChannelRecord& entry : list) {
    const GroupKey key = GroupOf(entry);
    const auto done = walked.find({key, entry.Frequency});
    if (done != walked.end()) {
      results.push_back(done->second);
      continue;
    }
    // The frequencies the rule lets through: within the tolerance on satellite, the same elsewhere.
    const int64_t tolerance = entry.TunerType == kDvbS ? kSatelliteFrequencyTolerance : 0;
    const auto& byFrequency = groups[key];
    positions.clear();
    for (auto it = byFrequency.lower_bound(static_cast<int32_t>(std::max<int64_t>(
             INT32_MIN, int64_t{entry.Frequency} - tolerance)));
         it != byFrequency.end() && int64_t{it->first} <= int64_t{entry.Frequency} + tolerance; ++it)
      positions.insert(positions.end(), it->second.begin(), it->second.end());
    // SelectPatches walks in list order and skips what does not match, so
    // walking the candidates in that order chooses exactly as the whole list does.
    std::sort(positions.begin(), positions.end());
    candidates.clear();
    for (size_t position : positions) candidates.push_back(list[position]);
    PidSet pids{};
    const SelectedPatches selection = SelectPatches(entry, candidates, pids);
    const TuneResult result = FromSelection(selection, pids, candidates.data(), positions);
    walked.emplace(std::make_pair(key, entry.Frequency), result);
    results.push_back(result);
  }
  return results;
}

}  // namespace ambrelt::host
