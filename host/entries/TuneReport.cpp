// The shared words and JSON of a tune.
#include "host/entries/TuneReport.h"

#include "host/text/Words.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

// Renders the parts of a tune as text and JSON, and explains why an entry was not chosen or which
// of its keywords are lost. Entries are named by their index in load order, which is used
// unchecked to reach the record and, through its File index, the path. NearestEntry and
// DifferencesFrom rank the records by the fields they share with the channel.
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
  // Pids is a fixed store of which the first Count elements are in use, so just that range is
  // copied.
  return {{"pids", std::vector<uint16_t>(tune.Pids.Pids, tune.Pids.Pids + tune.Pids.Count)},
          {"active", tune.Active ? EntryJson(loaded, *tune.Active) : nlohmann::json(nullptr)},
          {"wait_for_pes_start", tune.WaitForPesStart}};
}

std::optional<size_t> NearestEntry(const TChannelRecord& channel, std::span<const TChannelRecord> records) {
  std::optional<size_t> nearest;
  // Starting below zero lets a record with no field alike still become nearest; no records give
  // nullopt. The strict comparison keeps the earliest of equals: scores 2, 5, 5 give index 1.
  int best = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    const int alike = FieldsAlike(channel, records[i]);
    if (alike > best) nearest = i, best = alike;
  }
  return nearest;
}

std::vector<std::string> ShadowedKeywords(const PatchEntries& loaded, size_t index, size_t active) {
  if (index == active) return {};
  const TChannelRecord& e = loaded.Entries[index].Record;
  const TChannelRecord& a = loaded.Entries[active].Record;
  const std::string first = EntryName(loaded, active) + " describes the same channel and comes first";
  const std::string in = " in " + EntryName(loaded, index) + " does nothing: ";
  std::vector<std::string> said;
  // A keyword that could not act on its own is not called shadowed, hence the tests of the AC3
  // nibble and the PID beside the flag.
  const bool relabels = (e.PatchFlags & kPatchAc3Pes) && (e.AC3 & kAc3LowNibbleMask) == kAc3IsAc3 && IsValidPid(e.APID);
  const bool activeRelabels = (a.PatchFlags & kPatchAc3Pes) && (a.AC3 & kAc3LowNibbleMask) == kAc3IsAc3;
  // Nothing is lost when the active entry relabels the same APID. If it relabels another one, the
  // sentence names that APID.
  if (relabels && !(activeRelabels && a.APID == e.APID))
    said.push_back("AC3PES" + in + first + (activeRelabels ? ", and the plug-in relabels its APID " + PidText(a.APID) +
                                                                 " alone"
                                                           : "") +
                   "; put both keywords in one entry");
  const uint8_t aspect = e.PatchFlags & kPatchAspectMask;
  if (aspect && (e.AC3 & kAc3HighNibbleMask) == 0 && IsValidPid(e.VPID)) {
    // The plug-in writes 16:9 when the active entry has it, else 4:3.
    const bool wide = (e.PatchFlags & kPatchAspect16x9) != 0;
    const bool activeAspect = (a.PatchFlags & kPatchAspectMask) != 0;
    const bool activeWide = (a.PatchFlags & kPatchAspect16x9) != 0;
    // Here the active entry leaves this VPID unedited, having no aspect keyword or another VPID;
    // the branch below is for the same VPID written in the other shape.
    if (!activeAspect || a.VPID != e.VPID)
      said.push_back(KeywordsText(aspect) + in + first + "; put both keywords in one entry");
    else if (activeWide != wide)
      said.push_back(KeywordsText(aspect) + in + first + ", and the plug-in writes its " +
                     KeywordsText(a.PatchFlags & kPatchAspectMask) + " instead");
  }
  return said;
}

EntryDifferences DifferencesFrom(const TChannelRecord& channel, std::span<const TChannelRecord> records) {
  EntryDifferences d;
  for (size_t i = 0; i < records.size(); ++i) {
    d.Differences.push_back(FirstDifferenceOf(channel, records[i]));
    // The difference just pushed sits at i, so both lookups are in range. Ties keep the earlier
    // record, as in NearestEntry, so the two must change together.
    if (!d.Nearest || d.Differences[i].FieldsAlike > d.Differences[*d.Nearest].FieldsAlike) d.Nearest = i;
  }
  return d;
}

}  // namespace ambrelt::host
