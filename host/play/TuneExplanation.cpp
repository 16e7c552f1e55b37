// The explanation of a tune, from the same loader, selection and matching
// rule lint uses.
#include "host/play/TuneExplanation.h"

#include "channel/PatchFiles.h"
#include "host/entries/PatchEncoding.h"
#include "host/entries/TuneReport.h"
#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

// Entries listed one a line in the text; the JSON lists every one.
constexpr size_t kDifferencesShown = 8;

// Only a count of 1 takes the singular, so 0 reads "0 entries".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An empty Config means the files were named with --patch, so their paths are listed. Otherwise
// the directory and the reason it was chosen say where they came from.
std::string FilesText(const TuneExplanation& e) {
  if (!e.Config) {
    std::string text = std::to_string(e.Loaded.Files.size()) + " given with --patch:";
    for (const PatchSourceFile& file : e.Loaded.Files) text += " " + file.Path;
    return text;
  }
  return (e.Loaded.Files.empty() ? std::string("none") : std::to_string(e.Loaded.Files.size())) + " in " +
         e.Config->Directory + " (" + e.Config->Why + ")";
}

// Active must be set, as it is dereferenced unchecked; both callers test it first.
std::string AppliedText(const TuneExplanation& e) {
  const PatchEntry& entry = e.Loaded.Entries[*e.Tune.Active];
  const std::string keywords = KeywordsText(entry.Record.PatchFlags);
  return "entry applied: " + EntryName(e.Loaded, *e.Tune.Active) + ", PatchType " +
         (keywords.empty() ? "none" : keywords) +
         (e.Tune.Pids.Count ? "; registers " + PidsText(e.Tune.Pids) : "; registers no PID");
}

// An entry that describes the channel yet applies nothing adds no PID.
constexpr char kMatchesWithoutPid[] = "describes the channel, but registers no PID (no keyword, or its PIDs are not 1 to 8190)";

// An empty Text means that no field differs. The words put in its place are for people only; the
// JSON keeps the empty string.
std::string DifferenceText(const TuneExplanation& e, size_t index) {
  return e.Differences[index].Text.empty() ? kMatchesWithoutPid : e.Differences[index].Text;
}

// Shared by ExplanationText and AddExplanationJson, so people and programs get the same notes in
// the same order.
std::vector<std::string> Notes(const TuneExplanation& e, const TChannelRecord& channel) {
  std::vector<std::string> notes;
  if (e.FrequencyMissing)
    notes.push_back("no --frequency was given, so the channel's Frequency is 0, which no real entry has: give it as "
                    "the viewer reports it (" + TunerTypeName(channel.TunerType) + ": " +
                    FrequencyUnit(channel.TunerType) + ")");
  for (const std::string& warning : e.ActiveWarnings) notes.push_back(warning);
  return notes;
}

}  // namespace

// One index runs through the whole result: Active, Nearest and positions in Differences are all
// used on Loaded.Entries too. That holds only while records keeps the order and length of the
// loaded entries, so do not filter or sort it between these steps.
TuneExplanation ExplainTune(const TChannelRecord& channel, const std::string& programDir) {
  TuneExplanation e;
  std::vector<TDiagnostic> configDiagnostics;
  e.Config = ResolveConfigDir(programDir, configDiagnostics);
  e.Loaded = LoadEntries(PatchFilesIn(e.Config->Directory));
  const std::vector<TChannelRecord> records = Records(e.Loaded);
  e.Tune = TuneTo(channel, records);
  EntryDifferences differences = DifferencesFrom(channel, records);
  e.Differences = std::move(differences.Differences);
  // Still valid after the line above, which moved only the Differences member out.
  e.Nearest = differences.Nearest;
  if (e.Tune.Active) e.ActiveWarnings = EntryWarnings(records[*e.Tune.Active]);
  // A zero frequency is raised only when it may explain the failure: an entry that applied needs
  // no hint, and with nothing loaded there was nothing to match.
  e.FrequencyMissing = !e.Tune.Active && channel.Frequency == 0 && !records.empty();
  return e;
}

// Goes from the broadest cause to the narrowest: no file, no entry in the files, entries that
// match without a PID, and finally no match. Meant for a tune with no active entry, which callers
// check.
std::string NoEntryReason(const TuneExplanation& e) {
  if (e.Loaded.Files.empty())
    return "no *" + std::string(kPatchFileExtension) + " file in " + (e.Config ? e.Config->Directory : "the files named");
  if (e.Loaded.Entries.empty()) {
    // Encodings are examined only when no entry loaded at all, and the first file with a problem
    // is the one named. A badly encoded file beside one that did load is therefore not mentioned
    // here.
    for (const PatchSourceFile& file : e.Loaded.Files) {
      const std::string encoding = EncodingProblem(file.Path);
      if (!encoding.empty())
        return "the patch files hold no channel entry: " + file.Path + " " + encoding + " (ambrelt-host lint " +
               file.Path + " says the same)";
    }
    return "the patch files hold no channel entry (ambrelt-host lint names what the plug-in passed over in them)";
  }
  // One entry without a difference is enough: it describes the channel, so the missing PID is what
  // kept it from applying.
  for (const Difference& difference : e.Differences)
    if (difference.Text.empty()) return "the entries that describe the tuned channel register no PID";
  return "no entry describes the tuned channel";
}

std::string ExplanationText(const TuneExplanation& e, const TChannelRecord& channel) {
  std::string text = "patch files: " + FilesText(e) + "\n";
  if (e.Tune.Active) {
    text += AppliedText(e) + "\n";
  } else {
    text += "no entry applied: " + NoEntryReason(e);
    // The count is left out at zero, where the reason before it already says there is no file or
    // no entry.
    if (!e.Loaded.Entries.empty()) text += " (" + Plural(e.Loaded.Entries.size(), "entry", "entries") + " loaded)";
    text += "\n";
    // The nearest entry first, then the others in load order.
    std::vector<size_t> order;
    if (e.Nearest) order.push_back(*e.Nearest);
    // Skips the entry already put first. With four entries and Nearest 2, the order is 2, 0, 1, 3.
    for (size_t i = 0; i < e.Differences.size(); ++i)
      if (!e.Nearest || i != *e.Nearest) order.push_back(i);
    for (size_t k = 0; k < order.size() && k < kDifferencesShown; ++k)
      text += std::string(k == 0 ? "  nearest " : "  ") + EntryName(e.Loaded, order[k]) + ": " +
              DifferenceText(e, order[k]) + "\n";
    // With 11 entries, 8 are listed and this line says "and 3 more".
    if (order.size() > kDifferencesShown)
      text += "  and " + std::to_string(order.size() - kDifferencesShown) + " more (see lint --channel)\n";
  }
  for (const std::string& note : Notes(e, channel)) text += "  note: " + note + "\n";
  return text;
}

// Writes five keys into the caller's object and replaces any values they held, so additions to
// them must come afterwards.
void AddExplanationJson(nlohmann::json& summary, const TuneExplanation& e, const TChannelRecord& channel) {
  summary["config"] = e.Config ? ConfigJson(*e.Config) : nlohmann::json(nullptr);
  nlohmann::json files = nlohmann::json::array();
  for (const PatchSourceFile& file : e.Loaded.Files) files.push_back(file.Path);
  summary["patch_files"] = std::move(files);
  summary["tune"] = TuneJson(e.Loaded, e.Tune);
  nlohmann::json entries = nlohmann::json::array();
  for (size_t i = 0; i < e.Differences.size(); ++i) {
    nlohmann::json entry = EntryJson(e.Loaded, i);
    // True says that no field differs, not that the entry was applied: a matching entry may
    // register no PID. The tune key tells which one applied.
    entry["matches"] = e.Differences[i].Text.empty();
    entry["first_difference"] = e.Differences[i].Text;
    entries.push_back(std::move(entry));
  }
  summary["entries"] = std::move(entries);
  summary["notes"] = Notes(e, channel);
}

// Returns a single line without a newline, which SummaryText adds. Of the entries that did not
// apply, only the nearest is named, to keep each scheduled tune short.
std::string CompactExplanationText(const TuneExplanation& e) {
  if (e.Tune.Active) return AppliedText(e);
  std::string text = "no entry applied: " + NoEntryReason(e);
  if (e.Nearest) text += "; nearest " + EntryName(e.Loaded, *e.Nearest) + ": " + DifferenceText(e, *e.Nearest);
  return text;
}

nlohmann::json CompactExplanationJson(const TuneExplanation& e) {
  nlohmann::json compact = TuneJson(e.Loaded, e.Tune);
  // Both no_entry and nearest are null when an entry applied, so the keys are there for every
  // tune.
  compact["no_entry"] = e.Tune.Active ? nlohmann::json(nullptr) : nlohmann::json(NoEntryReason(e));
  nlohmann::json nearest = nullptr;
  if (!e.Tune.Active && e.Nearest) {
    nearest = EntryJson(e.Loaded, *e.Nearest);
    nearest["first_difference"] = e.Differences[*e.Nearest].Text;
  }
  compact["nearest"] = std::move(nearest);
  return compact;
}

}  // namespace ambrelt::host
