// Where the plug-in reads its patch files from, and the entries it makes of
// them, each with the file, section and line it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel/Diagnostics.h"
#include "channel/UTuner.h"

namespace ambrelt::host {

// The configuration directory as the plug-in resolves it, and why.
struct ConfigChoice {
  std::string ProgramDir;  // as the plug-in sees it, ending with a separator
  std::string ModeFile;    // the "UserMode.ini" read; empty when none
  int UserMode = 0;
  std::string Root;
  std::string Directory;   // where the patch files are read from
  std::string Why;         // one sentence
};

// The same keys in every command: program_dir, mode_file, user_mode, root, directory, why.
nlohmann::json ConfigJson(const ConfigChoice& choice);

// The plug-in's own resolution for the program directory programDir; what
// the reading reports goes into diagnostics. Sets the program path the
// plug-in sees (the stand-in's) as a side effect.
ConfigChoice ResolveConfigDir(const std::string& programDir, std::vector<TDiagnostic>& diagnostics);

// The "*.patch" files of directory, as the plug-in enumerates them.
std::vector<std::string> PatchFilesIn(const std::string& directory);

// A patch file is a few kilobytes of text (a hundred thousand entries take
// about 10 MB): the host reads none larger, in every command, and says so.
constexpr uint64_t kPatchFileLimit = uint64_t{64} << 20;
// "the 64 MiB the host reads of a patch file"
std::string PatchFileLimitText();
// Why the file at path is not read: "is N bytes, more than ...". Empty when
// it is within kPatchFileLimit, and when it is no file or its size cannot be
// asked (the reading then says what is wrong).
std::string OverLimitReason(const std::string& path);
// Whether the plug-in's listing of a folder leaves the file out as hidden:
// its name starts with a dot. (POSIX, where a run can show the plug-in a folder of its own.)
bool HiddenFromListing(const std::string& path);

struct PatchEntry {
  size_t File = 0;      // index in PatchEntries::Files
  std::string Section;  // "Channel0"
  int Line = 0;         // of the section header; 0 when unknown
  TChannelRecord Record{};
};

struct PatchSourceFile {
  std::string Path;
  std::vector<TDiagnostic> Diagnostics;  // by line; line 0 (the file as a whole) first
};

struct PatchEntries {
  std::vector<PatchSourceFile> Files;
  std::vector<PatchEntry> Entries;  // in load order
};

// Loads each of paths as the plug-in's loader does, keeping what the reader
// and loader report; a directory or a missing file is a diagnostic of its own.
PatchEntries LoadEntries(const std::vector<std::string>& paths);

// The records of entries, in load order: the list the plug-in selects from.
std::vector<TChannelRecord> Records(const PatchEntries& entries);

// "/dir/a.patch:3 [Channel0]"
std::string EntryName(const PatchEntries& entries, size_t index);

}  // namespace ambrelt::host
