// UConfigDir: where the plug-in looks for its patch files, as "UserMode.ini"
// beside the host's executable selects it.
#pragma once

#include <string>

namespace ambrelt {

constexpr int kUserModeExeDir = 0;   // the host's program directory
constexpr int kUserModePerUser = 1;  // per-user application data
constexpr int kUserModeAllUsers = 2; // application data common to all users

struct TConfigDir {
  std::string ExeDir;  // ends with a separator
  int UserMode = kUserModeExeDir;
  std::string Root;    // sub-path below the application-data folder, ends with a separator
};

// Reads "UserMode.ini"; runs once at library load.
TConfigDir ReadUserMode();

// The directory for patch files, created when missing; never empty, ends with a separator.
std::string GetConfigDir(const TConfigDir& config);

}  // namespace ambrelt
