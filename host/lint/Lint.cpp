// Lint: the plug-in's own reading of "UserMode.ini" and the patch files,
// with a sink that keeps what they report, then the checks of each entry.
#include "host/lint/Lint.h"

#include <algorithm>

#include "channel/PatchFiles.h"
#include "channel/UConfigDir.h"
#include "host/tuning/ChannelList.h"
#include "host/lint/EntryChecks.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

namespace {

// The name the plug-in sees as the host program's, inside the program directory.
constexpr char kHostProgramName[] = "ambrelt-host";
// A reason quoting a megabyte-long line keeps its start and its end (where
// the key and the consequence are named), this many bytes of each.
constexpr size_t kReasonEndKept = 200;

// Keeps each diagnostic, the middle of an overlong reason left out.
TDiagnosticSink KeepIn(std::vector<TDiagnostic>& diagnostics) {
  return [&diagnostics](const TDiagnostic& d) {
    TDiagnostic kept = d;
    const size_t size = kept.Reason.size();
    if (size > 2 * kReasonEndKept)
      kept.Reason = kept.Reason.substr(0, kReasonEndKept) + "... (" + std::to_string(size - 2 * kReasonEndKept) +
                    " bytes left out) ..." + kept.Reason.substr(size - kReasonEndKept);
    diagnostics.push_back(std::move(kept));
  };
}

std::string ModeName(int userMode) {
  return userMode == kUserModeAllUsers ? "all-users application data" : "per-user application data";
}

std::string Why(const ConfigChoice& c, const std::string& exeDir) {
  if (c.ModeFile.empty())
    return std::string("no ") + kUserModeFileName + " beside the program or one directory above it: the program directory";
  if (c.UserMode == kUserModeExeDir)
    return c.ModeFile + " selects no application-data folder (UserMode is not 1 or 2, or Root is empty): "
                        "the program directory";
  const std::string selects = c.ModeFile + " selects UserMode " + std::to_string(c.UserMode) + " (" +
                              ModeName(c.UserMode) + ") with Root \"" + c.Root + "\"";
  if (c.Directory == exeDir) return selects + ", which cannot be used (see the notes): the program directory";
  return selects;
}

ConfigChoice ResolveConfigDir(const std::string& programDir, std::vector<TDiagnostic>& diagnostics) {
  const TDiagnosticSink keep = KeepIn(diagnostics);
  // The plug-in reads its settings beside the program path.
  SetProgramPath(JoinPath(programDir, kHostProgramName));
  const TConfigDir config = ReadUserMode(keep);
  ConfigChoice choice;
  choice.ProgramDir = config.ExeDir;
  choice.ModeFile = config.ModeFile;
  choice.UserMode = config.UserMode;
  choice.Root = config.Root;
  choice.Directory = GetConfigDir(config, keep);
  choice.Why = Why(choice, config.ExeDir);
  return choice;
}

// Loads one file as the plug-in does, keeping what the reader and loader
// report and where each channel section stands.
void LintOneFile(const std::string& path, LintReport& report, std::vector<TChannelRecord>& records) {
  const size_t fileIndex = report.Files.size();
  report.Files.push_back(LintFile{path, {}});
  std::vector<TDiagnostic>& diagnostics = report.Files.back().Diagnostics;
  const TDiagnosticSink keep = KeepIn(diagnostics);
  if (DirectoryExists(path)) {
    diagnostics.push_back({path, 0, "is a directory, not a patch file; the plug-in passes over it"});
    return;
  }
  if (!FileExists(path)) {
    diagnostics.push_back({path, 0, "does not exist"});
    return;
  }
  const size_t first = records.size();
  std::optional<TIniFile> ini;
  try {
    ini = LoadPatchFile(path, records, keep);
  } catch (const std::exception& failure) {
    diagnostics.push_back({path, 0, std::string("reading stopped by a failure (") + failure.what() +
                                        "); the channels before it are kept"});
  }
  for (size_t i = first; i < records.size(); ++i) {
    LintEntry entry;
    entry.File = fileIndex;
    entry.Section = ChannelSectionName(static_cast<int>(i - first));
    const TIniSection* section = ini ? VisibleSection(*ini, entry.Section) : nullptr;
    entry.Line = section ? section->Line : 0;
    entry.Record = records[i];
    entry.Warnings = EntryWarnings(records[i]);
    report.Entries.push_back(std::move(entry));
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const TDiagnostic& a, const TDiagnostic& b) { return a.Line < b.Line; });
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
    for (const std::string& name : platform::ListFiles(directory, kPatchFileExtension))
      paths.push_back(JoinPath(directory, name));
    if (paths.empty())
      report.Warnings.push_back("no *" + std::string(kPatchFileExtension) + " file in " + directory +
                                ": the plug-in loads nothing");
  }

  std::vector<TChannelRecord> records;
  for (const std::string& path : paths) LintOneFile(path, report, records);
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
