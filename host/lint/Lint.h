// `ambrelt-host lint`: the patch files the plug-in would load (or the ones
// named), what the reader and loader skipped or replaced, the entries they
// made, the PIDs a tune to each would register, and why an entry does nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "channel/Diagnostics.h"
#include "channel/UTuner.h"
#include "host/entries/EntryTunes.h"
#include "host/entries/PatchSources.h"
#include "host/entries/TuneReport.h"

namespace ambrelt::host {

struct LintOptions {
  std::string ProgramDir;          // an existing directory; read only when Files is empty
  std::string Channel;             // FILE[:SECTION]; empty: no channel to compare with
  std::vector<std::string> Files;  // empty: the configuration directory's patch files
  std::string Recording;           // a recording whose PMTs tell each VPID's codec; empty: none
};

// What lint adds to a loaded entry (LintReport::Loaded.Entries, same index).
struct LintEntry {
  TuneResult Tune;                    // a tune to this entry's channel, over every entry
  std::vector<std::string> Warnings;  // see EntryWarnings
};

struct LintFile {
  std::string Path;
  std::vector<TDiagnostic> Diagnostics;  // by line; line 0 (the file as a whole) first
};

struct ChannelCheck {
  std::string Source;  // FILE[:SECTION] as given
  TChannelRecord Channel{};
  EntryDifferences Differences;  // per entry: empty text when it matches; the nearest when none does
  TuneResult Tune;
};

struct LintReport {
  std::optional<ConfigChoice> Config;  // only when no files were named
  std::vector<TDiagnostic> ConfigDiagnostics;
  std::vector<LintFile> Files;     // the loaded files (as in Loaded.Files), then those not read
  PatchEntries Loaded;             // the plug-in's loader's files and entries
  std::vector<LintEntry> Entries;  // in load order, one per Loaded.Entries
  std::optional<ChannelCheck> Channel;
  std::vector<std::string> Warnings;  // about the whole run: no patch file, no entry for the channel
};

// Throws HostError for what the command line got wrong: a missing program
// directory, channel file or section.
LintReport Lint(const LintOptions& options);

// Diagnostics and warnings of every kind: 0 means nothing was reported.
size_t ProblemCount(const LintReport& report);

}  // namespace ambrelt::host
