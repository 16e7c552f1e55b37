// Lint: the plug-in's own reading of "UserMode.ini" and the patch files,
// with a sink that keeps what they report, then the checks of each entry.
#include "host/lint/Lint.h"

#include <algorithm>

#include "channel/PatchFiles.h"
#include "host/tuning/ChannelList.h"
#include "host/entries/EntryChecks.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {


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

  const PatchEntries loaded = LoadEntries(paths);
  for (const PatchSourceFile& file : loaded.Files) report.Files.push_back(LintFile{file.Path, file.Diagnostics});
  for (const PatchEntry& loadedEntry : loaded.Entries) {
    LintEntry entry;
    entry.File = loadedEntry.File;
    entry.Section = loadedEntry.Section;
    entry.Line = loadedEntry.Line;
    entry.Record = loadedEntry.Record;
    entry.Warnings = EntryWarnings(loadedEntry.Record);
    report.Entries.push_back(std::move(entry));
  }
  const std::vector<TChannelRecord> records = Records(loaded);
  const std::vector<TuneResult> tunes = TuneEachEntry(records);
  for (size_t i = 0; i < report.Entries.size(); ++i) report.Entries[i].Tune = tunes[i];

  if (channel) {
    ChannelCheck check{options.Channel, *channel, {}, TuneTo(*channel, records)};
    bool anyMatch = false;
    for (const TChannelRecord& record : records) {
      check.Differences.push_back(FirstDifference(*channel, record));
      anyMatch = anyMatch || check.Differences.back().empty();
    }
    if (!anyMatch) report.Warnings.push_back("no entry matches the channel of " + options.Channel);
    report.Channel = std::move(check);
  }
  return report;
}

size_t ProblemCount(const LintReport& report) {
  size_t count = report.ConfigDiagnostics.size() + report.Warnings.size();
  for (const LintFile& file : report.Files) count += file.Diagnostics.size();
  for (const LintEntry& entry : report.Entries) count += entry.Warnings.size();
  return count;
}

}  // namespace ambrelt::host
