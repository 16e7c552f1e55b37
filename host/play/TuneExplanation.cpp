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

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// No Config means the files were named with --patch, so their paths are listed; otherwise the
// directory and why it was chosen tell more than the paths.
std::string FilesText(const TuneExplanation& e) {
  if (!e.Config) {
    std::string text = std::to_string(e.Loaded.Files.size()) + " given with --patch:";
    for (const PatchSourceFile& file : e.Loaded.Files) text += " " + file.Path;
    return text;
  }
  return (e.Loaded.Files.empty() ? std::string("none") : std::to_string(e.Loaded.Files.size())) + " in " +
         e.Config->Directory + " (" + e.Config->Why + ")";
}

// The caller must have checked tune.Active, which is dereferenced here without a test; BriefText
// and ExplanationText both do so first.
std::string AppliedText(const PatchEntries& loaded, const TuneResult& tune) {
  const PatchEntry& entry = loaded.Entries[*tune.Active];
  const std::string keywords = KeywordsText(entry.Record.PatchFlags);
  return "entry applied: " + EntryName(loaded, *tune.Active) + ", PatchType " + (keywords.empty() ? "none" : keywords) +
         (tune.Pids.Count ? "; registers " + PidsText(tune.Pids) : "; registers no PID");
}

// An entry that describes the channel yet applies nothing adds no PID.
constexpr char kMatchesWithoutPid[] = "describes the channel, but registers no PID (no keyword, or its PIDs are not 1 to 8190)";

// An empty difference means that every compared field agrees. These texts are printed only when no
// entry applied, so for such an entry the missing PID is what is left to report.
std::string DifferenceText(const std::string& difference) {
  return difference.empty() ? kMatchesWithoutPid : difference;
}

std::string DifferenceText(const TuneExplanation& e, size_t index) { return DifferenceText(e.Differences[index].Text); }

// Why no entry applied: no file, no entry, or none that describes the channel
// (describedWithoutPid: one does, but registers no PID).
std::string NoEntryReason(const std::optional<ConfigChoice>& config, const PatchEntries& loaded,
                          bool describedWithoutPid) {
  // The reasons run from the most basic to the most specific: no file, no entry, an entry without
  // PIDs, no match. Without this order an empty directory would be reported as a channel that
  // nothing describes.
  if (loaded.Files.empty())
    return "no *" + std::string(kPatchFileExtension) + " file in " + (config ? config->Directory : "the files named");
  if (loaded.Entries.empty()) {
    for (const PatchSourceFile& file : loaded.Files) {
      // The first file with an encoding problem is named and the rest are not looked at, which
      // keeps the reason to one line.
      const std::string encoding = EncodingProblem(file.Path);
      if (!encoding.empty())
        return "the patch files hold no channel entry: " + file.Path + " " + encoding + " (ambrelt-host lint " +
               file.Path + " says the same)";
    }
    return "the patch files hold no channel entry (ambrelt-host lint names what the plug-in passed over in them)";
  }
  if (describedWithoutPid) return "the entries that describe the tuned channel register no PID";
  return "no entry describes the tuned channel";
}

// In an explanation made by ExplainTune the frequency note and the keyword warnings exclude each
// other: the first needs that no entry applied, the others that one did.
std::vector<std::string> Notes(const TuneExplanation& e, const TChannelRecord& channel) {
  std::vector<std::string> notes;
  if (e.FrequencyMissing)
    notes.push_back("no --frequency was given, so the channel's Frequency is 0, which no real entry has: give it as "
                    "the viewer reports it (" + TunerTypeName(channel.TunerType) + ": " +
                    FrequencyUnit(channel.TunerType) + ")");
  for (const std::string& warning : e.ActiveWarnings) notes.push_back(warning);
  for (const std::string& warning : e.ShadowedWarnings) notes.push_back(warning);
  return notes;
}

}  // namespace

LoadedPatchFiles LoadPatchFiles(const std::string& programDir) {
  LoadedPatchFiles files;
  std::vector<TDiagnostic> configDiagnostics;
  files.Config = ResolveConfigDir(programDir, configDiagnostics);
  files.Loaded = LoadEntries(PatchFilesIn(files.Config->Directory));
  // Records and Loaded.Entries share their indexes. TuneTo returns a position in Records that is
  // later used to look up names and flags in Loaded, so filtering or sorting one list alone would
  // name the wrong entry.
  files.Records = Records(files.Loaded);
  return files;
}

// Unlike a BriefTune, the result holds its own copy of the loaded entries, so it does not depend
// on the lifetime of files. It also works out a difference for every entry, which is the cost
// BriefTuneTo avoids.
TuneExplanation ExplainTune(const TChannelRecord& channel, const LoadedPatchFiles& files) {
  TuneExplanation e;
  e.Config = files.Config;
  e.Loaded = files.Loaded;
  const std::vector<TChannelRecord>& records = files.Records;
  e.Tune = TuneTo(channel, records);
  // The list has one difference per record at the same index; the loop below and the listings rely
  // on that.
  EntryDifferences differences = DifferencesFrom(channel, records);
  e.Differences = std::move(differences.Differences);
  e.Nearest = differences.Nearest;
  if (e.Tune.Active) {
    e.ActiveWarnings = EntryWarnings(records[*e.Tune.Active], /*applied=*/true);
    // Entries with an empty difference describe the same channel as the applied one, so their
    // keywords are compared with those of the applied entry.
    for (size_t i = 0; i < records.size(); ++i)
      if (e.Differences[i].Text.empty())
        for (std::string& warning : ShadowedKeywords(e.Loaded, i, *e.Tune.Active))
          e.ShadowedWarnings.push_back(std::move(warning));
  }
  // A frequency of 0 is worth mentioning only if it may have prevented a match. With 12 records
  // and no match the flag is set; with no records, or with an entry applied, it stays false.
  e.FrequencyMissing = !e.Tune.Active && channel.Frequency == 0 && !records.empty();
  return e;
}

std::string NoEntryReason(const TuneExplanation& e) {
  bool describedWithoutPid = false;
  // One entry without a difference is enough. With no entries the flag stays false, and the
  // overload answers from the files or entries before it looks at it.
  for (const Difference& difference : e.Differences) describedWithoutPid |= difference.Text.empty();
  return NoEntryReason(e.Config, e.Loaded, describedWithoutPid);
}

// The brief points into e.Loaded rather than copying it, so e has to outlive it; a brief made from
// a temporary explanation would dangle.
BriefTune BriefOf(const TuneExplanation& e) {
  // The initialisers follow the order in which BriefTune declares its members, so reordering that
  // struct means changing this line and the one in BriefTuneTo.
  BriefTune brief{&e.Loaded, e.Tune, {}, std::nullopt, {}};
  if (e.Tune.Active) return brief;
  brief.NoEntry = NoEntryReason(e);
  brief.Nearest = e.Nearest;
  if (e.Nearest) brief.NearestDifference = e.Differences[*e.Nearest].Text;
  return brief;
}

// Fills the same fields as BriefOf, but takes the nearest entry directly from the records and
// words a difference for that one alone.
BriefTune BriefTuneTo(const TChannelRecord& channel, const LoadedPatchFiles& files) {
  BriefTune brief{&files.Loaded, TuneTo(channel, files.Records), {}, std::nullopt, {}};
  if (brief.Tune.Active) return brief;
  brief.Nearest = NearestEntry(channel, files.Records);
  // The nearest entry is one that describes the channel whenever any does.
  const bool described = brief.Nearest && AllFieldsAlike(channel, FieldsAlike(channel, files.Records[*brief.Nearest]));
  // The flag for a described channel comes from the nearest entry only, where the full explanation
  // scans all the differences.
  brief.NoEntry = NoEntryReason(files.Config, files.Loaded, described);
  if (brief.Nearest) brief.NearestDifference = FirstDifference(channel, files.Records[*brief.Nearest]);
  return brief;
}

// The line has no line break at its end; the caller adds it.
std::string BriefText(const BriefTune& brief) {
  if (brief.Tune.Active) return AppliedText(*brief.Loaded, brief.Tune);
  std::string text = "no entry applied: " + brief.NoEntry;
  // Without a nearest entry, as when nothing was loaded, the line ends after the reason.
  if (brief.Nearest)
    text += "; nearest " + EntryName(*brief.Loaded, *brief.Nearest) + ": " + DifferenceText(brief.NearestDifference);
  return text;
}

nlohmann::json BriefJson(const BriefTune& brief) {
  nlohmann::json compact = TuneJson(*brief.Loaded, brief.Tune);
  compact["no_entry"] = brief.Tune.Active ? nlohmann::json(nullptr) : nlohmann::json(brief.NoEntry);
  nlohmann::json nearest = nullptr;
  // Nearest stays null for a tune that applied an entry, even if the brief names one.
  if (!brief.Tune.Active && brief.Nearest) {
    nearest = EntryJson(*brief.Loaded, *brief.Nearest);
    // The raw difference is kept here: an entry that describes the channel but registers no PID
    // has "", where the text has a sentence.
    nearest["first_difference"] = brief.NearestDifference;
  }
  compact["nearest"] = std::move(nearest);
  return compact;
}

std::string ExplanationText(const TuneExplanation& e, const TChannelRecord& channel) {
  std::string text = "patch files: " + FilesText(e) + "\n";
  if (e.Tune.Active) {
    text += AppliedText(e.Loaded, e.Tune) + "\n";
  } else {
    text += "no entry applied: " + NoEntryReason(e);
    if (!e.Loaded.Entries.empty()) text += " (" + Plural(e.Loaded.Entries.size(), "entry", "entries") + " loaded)";
    text += "\n";
    // The nearest entry first, then the others in load order.
    std::vector<size_t> order;
    // With 10 entries and index 3 nearest, the order is 3, 0, 1, 2, 4 and so on: the first 8 are
    // printed, then "and 2 more". Skipping the nearest in the loop keeps it from being listed
    // twice.
    if (e.Nearest) order.push_back(*e.Nearest);
    for (size_t i = 0; i < e.Differences.size(); ++i)
      if (!e.Nearest || i != *e.Nearest) order.push_back(i);
    for (size_t k = 0; k < order.size() && k < kDifferencesShown; ++k)
      text += std::string(k == 0 ? "  nearest " : "  ") + EntryName(e.Loaded, order[k]) + ": " +
              DifferenceText(e, order[k]) + "\n";
    // The comparison also keeps the unsigned subtraction below from wrapping when fewer entries
    // than the limit exist.
    if (order.size() > kDifferencesShown)
      text += "  and " + std::to_string(order.size() - kDifferencesShown) + " more (see lint --channel)\n";
  }
  for (const std::string& note : Notes(e, channel)) text += "  note: " + note + "\n";
  return text;
}

// Each key is assigned, not merged, so whatever summary held under these names is replaced;
// callers add to "notes" afterwards.
void AddExplanationJson(nlohmann::json& summary, const TuneExplanation& e, const TChannelRecord& channel) {
  summary["config"] = e.Config ? ConfigJson(*e.Config) : nlohmann::json(nullptr);
  nlohmann::json files = nlohmann::json::array();
  for (const PatchSourceFile& file : e.Loaded.Files) files.push_back(file.Path);
  summary["patch_files"] = std::move(files);
  summary["tune"] = TuneJson(e.Loaded, e.Tune);
  nlohmann::json entries = nlohmann::json::array();
  for (size_t i = 0; i < e.Differences.size(); ++i) {
    nlohmann::json entry = EntryJson(e.Loaded, i);
    // True for each entry that describes the channel, not just the applied one, so several may be
    // true at once; "tune" tells which was selected.
    entry["matches"] = e.Differences[i].Text.empty();
    entry["first_difference"] = e.Differences[i].Text;
    entries.push_back(std::move(entry));
  }
  summary["entries"] = std::move(entries);
  summary["notes"] = Notes(e, channel);
}

// The brief's pointer into e is used up within this call, so the reference is enough to keep it
// valid.
std::string CompactExplanationText(const TuneExplanation& e) { return BriefText(BriefOf(e)); }

nlohmann::json CompactExplanationJson(const TuneExplanation& e) { return BriefJson(BriefOf(e)); }

}  // namespace ambrelt::host
