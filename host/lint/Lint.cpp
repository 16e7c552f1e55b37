// Lint: the plug-in's own reading of "UserMode.ini" and the patch files,
// with a sink that keeps what they report, then the checks of each entry.
#include "host/lint/Lint.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "channel/PatchFiles.h"
#include "host/tuning/ChannelList.h"
#include "host/entries/EntryChecks.h"
#include "host/entries/PatchEncoding.h"
#include "host/entries/PatchSources.h"
#include "host/entries/RecordingWarnings.h"
#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"
#include "host/probe/Probe.h"
#include "host/text/Words.h"
#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

namespace {

// The tables of the recording at path and what its streams show, read as
// probe reads them, so that both say the same of the same bytes.
struct RecordingStreams {
  StreamPsi Psi;
  std::map<uint16_t, StreamSightings> Seen;
  std::string Where;  // " in FILE", or " in the first N bytes of FILE (...)"
};

RecordingStreams StreamsOf(const std::string& path) {
  InputFile input(path);
  ProbeReport probed = ProbeStream(input, path);
  RecordingStreams streams{std::move(probed.Psi), std::move(probed.Seen), " in " + path};
  if (!probed.WholeStream)
    streams.Where = " in the first " + std::to_string(probed.Scanned) + " bytes of " + path +
                    " (as probe reads them: until every stream showed enough; play reads them all)";
  return streams;
}

// The warnings of entry's keywords against the recording's streams.
std::vector<std::string> RecordingWarningsOf(const TChannelRecord& entry, const RecordingStreams& streams) {
  std::vector<std::string> warnings;
  const auto videoSeen = streams.Seen.find(entry.VPID);
  const StreamEvidence video{ListedStream(streams.Psi, entry.SID, entry.VPID),
                             videoSeen == streams.Seen.end() ? nullptr : &videoSeen->second};
  const auto seen = streams.Seen.find(entry.APID);
  const StreamEvidence audio{ListedStream(streams.Psi, entry.SID, entry.APID),
                             seen == streams.Seen.end() ? nullptr : &seen->second};
  for (std::string warning : {ScrambledVideoWarning(entry, video), OtherVideoWarning(entry, video, streams.Where),
                              GuideAspectWarning(entry, streams.Psi, video, streams.Where),
                              Ac3PesWarning(entry, audio)})
    if (!warning.empty()) warnings.push_back(std::move(warning));
  return warnings;
}

}  // namespace


LintReport Lint(const LintOptions& options) {
  LintReport report;
  std::optional<TChannelRecord> channel;
  if (!options.Channel.empty()) channel = ReadListedChannel(ParseChannelChoice(options.Channel));

  std::vector<std::string> paths = options.Files;
  if (paths.empty()) {
    report.Config = ResolveConfigDir(options.ProgramDir, report.ConfigDiagnostics);
    const std::string& directory = report.Config->Directory;
    paths = PatchFilesIn(directory);
    if (paths.empty())
      report.Warnings.push_back("no *" + std::string(kPatchFileExtension) + " file in " + directory +
                                ": the plug-in loads nothing");
  }

  // Files lint does not read through are reported after the others: entries refer to the loaded files by index.
  std::vector<std::string> texts;
  std::vector<LintFile> notRead;
  for (const std::string& path : paths) {
    // The plug-in's loader reads a file whole before its text ends at the first NUL byte.
    const std::string reason = OverLimitReason(path);
    if (reason.empty()) texts.push_back(path);
    else notRead.push_back(LintFile{path, {TDiagnostic{path, 0, reason}}});
  }
  report.Loaded = LoadEntries(texts);
  const PatchEntries& loaded = report.Loaded;
  for (const PatchSourceFile& file : loaded.Files) {
    report.Files.push_back(LintFile{file.Path, file.Diagnostics});
    const std::string encoding = EncodingProblem(file.Path);
    std::vector<TDiagnostic>& diagnostics = report.Files.back().Diagnostics;
    if (!encoding.empty()) diagnostics.insert(diagnostics.begin(), TDiagnostic{file.Path, 0, encoding});
  }
  report.Files.insert(report.Files.end(), notRead.begin(), notRead.end());
  for (const PatchEntry& loadedEntry : loaded.Entries)
    report.Entries.push_back(LintEntry{{}, EntryWarnings(loadedEntry.Record)});
  if (!options.Recording.empty()) {
    const RecordingStreams streams = StreamsOf(options.Recording);
    for (size_t i = 0; i < loaded.Entries.size(); ++i)
      for (std::string& warning : RecordingWarningsOf(loaded.Entries[i].Record, streams))
        report.Entries[i].Warnings.push_back(std::move(warning));
  }
  const std::vector<TChannelRecord> records = Records(loaded);
  const std::vector<TuneResult> tunes = TuneEachEntry(records);
  for (size_t i = 0; i < report.Entries.size(); ++i) {
    report.Entries[i].Tune = tunes[i];
    // A tune to the entry's own channel: another entry that describes it may drive the patcher.
    if (tunes[i].Active)
      for (std::string& warning : ShadowedKeywords(loaded, i, *tunes[i].Active))
        report.Entries[i].Warnings.push_back(std::move(warning));
  }

  if (channel) {
    ChannelCheck check{options.Channel, *channel, DifferencesFrom(*channel, records), TuneTo(*channel, records)};
    const std::vector<Difference>& differences = check.Differences.Differences;
    const bool anyMatch =
        std::any_of(differences.begin(), differences.end(), [](const Difference& d) { return d.Text.empty(); });
    if (!anyMatch) report.Warnings.push_back("no entry matches the channel of " + options.Channel);
    report.Channel = std::move(check);
  }
  return report;
}

// A file that was not read counts through its one diagnostic. Channel differences do not count by
// themselves; only the warning that no entry matches does.
size_t ProblemCount(const LintReport& report) {
  size_t count = report.ConfigDiagnostics.size() + report.Warnings.size();
  for (const LintFile& file : report.Files) count += file.Diagnostics.size();
  for (const LintEntry& entry : report.Entries) count += entry.Warnings.size();
  return count;
}

}  // namespace ambrelt::host
