// UConfigDir: where the plug-in looks for its patch files, as "UserMode.ini"
// beside the host's executable selects it.
#pragma once

#include <string>

#include "channel/Diagnostics.h"

namespace ambrelt {

constexpr int kUserModeExeDir = 0;    // the host's program directory
constexpr int kUserModePerUser = 1;   // per-user application data
constexpr int kUserModeAllUsers = 2;  // application data common to all users

constexpr const char* kUserModeFileName = "UserMode.ini";

struct TConfigDir {
  std::string ExeDir;  // ends with a separator
  int UserMode = kUserModeExeDir;
  std::string Root;  // sub-path joined to the application-data folder, ends with a separator
  std::string ModeFile;  // the "UserMode.ini" that was read; empty when neither place has one
};

// Reads "UserMode.ini" beside the host's executable, or else one directory
// above it; runs once at library load. Nothing in it fails: a missing or
// unreadable file, a bad number or an empty Root leave the program directory.
TConfigDir ReadUserMode(const TDiagnosticSink& sink = {});
// The same for a program directory exeDir (ending with a separator) that
// need not be the host's: what the plug-in would read there.
TConfigDir ReadUserModeIn(const std::string& exeDir, const TDiagnosticSink& sink = {});

// The directory for patch files: the application-data folder joined with
// Root as written (a ".." component is joined too, not resolved), created one
// component at a time when missing (the first component below the all-users
// folder with the access for all users); ends with a separator. The program
// directory when the mode is 0, the folder is unknown, or a directory cannot
// be created. The sink, when given, hears why a configured folder gave way to
// the program directory.
std::string GetConfigDir(const TConfigDir& config, const TDiagnosticSink& sink = {});

}  // namespace ambrelt
