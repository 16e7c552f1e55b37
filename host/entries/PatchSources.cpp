// The plug-in's own reading of "UserMode.ini" and the patch files, with a
// sink that keeps what they report.
#include "host/entries/PatchSources.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "channel/PatchFiles.h"
#include "channel/UConfigDir.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"
#include "platform/Platform.h"

namespace ambrelt::host {

namespace {

// A reason quoting a megabyte-long line keeps its start and its end (where
// the key and the consequence are named), this many bytes of each.
constexpr size_t kReasonEndKept = 200;

// Keeps each diagnostic, the middle of an overlong reason left out.
TDiagnosticSink KeepIn(std::vector<TDiagnostic>& diagnostics) {
  // The sink holds a reference to the vector, so the vector must outlive it and stay where it is
  // for as long as the sink is used.
  return [&diagnostics](const TDiagnostic& d) {
    TDiagnostic kept = d;
    const size_t size = kept.Reason.size();
    // A reason of 400 bytes or fewer is kept whole. One of 1000 bytes keeps its first and last 200
    // and says that 600 were left out.
    if (size > 2 * kReasonEndKept)
      kept.Reason = kept.Reason.substr(0, kReasonEndKept) + "... (" + std::to_string(size - 2 * kReasonEndKept) +
                    " bytes left out) ..." + kept.Reason.substr(size - kReasonEndKept);
    diagnostics.push_back(std::move(kept));
  };
}

// Every mode but all-users is named per-user, which holds because Why deals with kUserModeExeDir
// before it asks for a name.
std::string ModeName(int userMode) {
  return userMode == kUserModeAllUsers ? "all-users application data" : "per-user application data";
}

// The cases build on each other: no mode file, then a file that selects no folder, then a selected
// folder that could not be used, and last the one in use.
std::string Why(const ConfigChoice& c, const std::string& exeDir) {
  if (c.ModeFile.empty())
    return std::string("no ") + kUserModeFileName + " beside the program or one directory above it: the program directory";
  if (c.UserMode == kUserModeExeDir)
    return c.ModeFile + " selects no application-data folder (UserMode is not 1 or 2, or Root is empty): "
                        "the program directory";
  const std::string selects = c.ModeFile + " selects UserMode " + std::to_string(c.UserMode) + " (" +
                              ModeName(c.UserMode) + ") with Root \"" + c.Root + "\"";
  // A folder was selected, yet the result is the program directory: this is how the fallback is
  // recognised, so the test must come after the one for kUserModeExeDir.
  if (c.Directory == exeDir)
    return selects + ", which cannot be used (the application-data folder was not found, or the folders of Root "
                     "could not be made in it): the program directory";
  return selects;
}

// Loads one file as the plug-in does, keeping where each channel section stands.
void LoadOneFile(const std::string& path, PatchEntries& loaded, std::vector<TChannelRecord>& records) {
  const size_t fileIndex = loaded.Files.size();
  loaded.Files.push_back(PatchSourceFile{path, {}});
  // This reference, which the sink also writes through, points into the last element of
  // loaded.Files. Adding another file before the function ends could move the elements and leave
  // it dangling.
  std::vector<TDiagnostic>& diagnostics = loaded.Files.back().Diagnostics;
  const TDiagnosticSink keep = KeepIn(diagnostics);
  if (DirectoryExists(path)) {
    diagnostics.push_back({path, 0, "is a directory, not a patch file; the plug-in passes over it"});
    return;
  }
  if (!FileExists(path)) {
    diagnostics.push_back({path, 0, "does not exist"});
    return;
  }
  // records is shared by all files, so this marks where the present file's channels begin. If 5
  // are there and this file adds 3, the loop below takes 5 to 7 and names them as sections 0 to 2.
  const size_t first = records.size();
  std::optional<TIniFile> ini;
  try {
    ini = LoadPatchFile(path, records, keep);
  } catch (const std::exception& failure) {
    // The failure becomes a diagnostic and the function goes on, so channels already appended
    // still become entries. ini is then empty and their line is 0.
    diagnostics.push_back({path, 0, std::string("reading stopped by a failure (") + failure.what() +
                                        "); the channels before it are kept"});
  }
  for (size_t i = first; i < records.size(); ++i) {
    PatchEntry entry;
    entry.File = fileIndex;
    entry.Section = ChannelSectionName(static_cast<int>(i - first));
    const TIniSection* section = ini ? VisibleSection(*ini, entry.Section) : nullptr;
    entry.Line = section ? section->Line : 0;
    entry.Record = records[i];
    loaded.Entries.push_back(std::move(entry));
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const TDiagnostic& a, const TDiagnostic& b) { return a.Line < b.Line; });
}

}  // namespace

ConfigChoice ResolveConfigDir(const std::string& programDir, std::vector<TDiagnostic>& diagnostics) {
  const TDiagnosticSink keep = KeepIn(diagnostics);
  // The plug-in's own reading, beside a program in programDir; no plug-in is
  // loaded, so any folder can be read, also on Windows.
  const TConfigDir config = ReadUserModeIn(JoinPath(programDir, ""), keep);
  ConfigChoice choice;
  choice.ProgramDir = config.ExeDir;
  choice.ModeFile = config.ModeFile;
  choice.UserMode = config.UserMode;
  choice.Root = config.Root;
  // Directory has to be settled before Why is called, because Why compares it with the program
  // directory.
  choice.Directory = GetConfigDir(config, keep);
  choice.Why = Why(choice, config.ExeDir);
  return choice;
}

nlohmann::json ConfigJson(const ConfigChoice& c) {
  return {{"program_dir", c.ProgramDir}, {"mode_file", c.ModeFile}, {"user_mode", c.UserMode},
          {"root", c.Root},              {"directory", c.Directory}, {"why", c.Why}};
}

std::vector<std::string> PatchFilesIn(const std::string& directory) {
  std::vector<std::string> paths;
  for (const std::string& name : platform::ListFiles(directory, kPatchFileExtension))
    paths.push_back(JoinPath(directory, name));
  return paths;
}

// The shift divides by 1048576 and drops the remainder, so the text is exact only for a limit of
// whole MiB.
std::string PatchFileLimitText() { return "the " + std::to_string(kPatchFileLimit >> 20) + " MiB the host reads of a patch file"; }

std::string OverLimitReason(const std::string& path) {
  // An empty answer means no objection on size. A missing file, a directory and a file whose size
  // cannot be told get it too, so callers must check for those themselves. A file of exactly the
  // limit is accepted.
  if (!FileExists(path) || DirectoryExists(path)) return {};
  const std::optional<uint64_t> size = FileSize(path);
  if (!size || *size <= kPatchFileLimit) return {};
  return "is " + std::to_string(*size) + " bytes, more than " + PatchFileLimitText() +
         ": not read (a patch file is a few kilobytes of text; the plug-in would read all of it)";
}

bool HiddenFromListing(const std::string& path) {
  // Only the last part of the path counts: a dot at the start of a parent folder's name does not
  // make the file hidden.
  const std::string name = FileNameOf(path);
  return !name.empty() && name[0] == '.';
}

PatchEntries LoadEntries(const std::vector<std::string>& paths) {
  PatchEntries loaded;
  std::vector<TChannelRecord> records;
  for (const std::string& path : paths) LoadOneFile(path, loaded, records);
  return loaded;
}

// The records keep the order of Entries, so an index found in this list, such as a selection's
// active entry, can be given to EntryName.
std::vector<TChannelRecord> Records(const PatchEntries& entries) {
  std::vector<TChannelRecord> records;
  records.reserve(entries.Entries.size());
  for (const PatchEntry& entry : entries.Entries) records.push_back(entry.Record);
  return records;
}

std::string EntryName(const PatchEntries& entries, size_t index) {
  const PatchEntry& e = entries.Entries[index];
  const std::string& path = entries.Files[e.File].Path;
  return (e.Line > 0 ? path + ":" + std::to_string(e.Line) : path) + " [" + e.Section + "]";
}

}  // namespace ambrelt::host
