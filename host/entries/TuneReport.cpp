// The shared words and JSON of a tune.
#include "host/entries/TuneReport.h"

#include "host/text/Words.h"

namespace ambrelt::host {

std::string PidsText(const PidSet& pids) {
  std::string text;
  for (uint32_t i = 0; i < pids.Count; ++i) text.append(i ? ", " : "").append(PidText(pids.Pids[i]));
  return text;
}

nlohmann::json EntryJson(const PatchEntries& loaded, size_t index) {
  const PatchEntry& e = loaded.Entries[index];
  return {{"file", loaded.Files[e.File].Path},
          {"line", e.Line},
          {"section", e.Section},
          {"keywords", KeywordsText(e.Record.PatchFlags)}};
}

nlohmann::json TuneJson(const PatchEntries& loaded, const TuneResult& tune) {
  return {{"pids", std::vector<uint16_t>(tune.Pids.Pids, tune.Pids.Pids + tune.Pids.Count)},
          {"active", tune.Active ? EntryJson(loaded, *tune.Active) : nlohmann::json(nullptr)},
          {"wait_for_pes_start", tune.WaitForPesStart}};
}

std::optional<size_t> NearestEntry(const TChannelRecord& channel, std::span<const TChannelRecord> records) {
  std::optional<size_t> nearest;
  int best = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    const int alike = FieldsAlike(channel, records[i]);
    if (alike > best) nearest = i, best = alike;
  }
  return nearest;
}

EntryDifferences DifferencesFrom(const TChannelRecord& channel, std::span<const TChannelRecord> records) {
  EntryDifferences d;
  for (size_t i = 0; i < records.size(); ++i) {
    d.Differences.push_back(FirstDifferenceOf(channel, records[i]));
    if (!d.Nearest || d.Differences[i].FieldsAlike > d.Differences[*d.Nearest].FieldsAlike) d.Nearest = i;
  }
  return d;
}

}  // namespace ambrelt::host
