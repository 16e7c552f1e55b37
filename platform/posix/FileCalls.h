// The POSIX seam's file-system calls as one record that a test or a fuzzer
// may replace: to see which calls the plug-in makes (which directory creation
// carries the shared access), or to serve patch files from memory. The
// plug-in itself never replaces them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ambrelt::platform {

// One member for each file-system function of the seam, meaning what that
// function means.
struct FileCalls {
  bool (*FileExists)(const std::string& path);
  bool (*DirectoryExists)(const std::string& path);
  bool (*CreateDirectory)(const std::string& path, const SharedAccess* access);
  std::vector<std::string> (*ListFiles)(const std::string& directory, const std::string& extension);
  std::optional<std::string> (*ReadFileBytes)(const std::string& path);
};

// The calls on the real file system.
const FileCalls& SystemFileCalls();

// From now on the seam's functions make these calls; null restores the
// system's. Only between two of the plug-in's calls, from the thread that
// makes them.
void ReplaceFileCalls(const FileCalls* calls);

}  // namespace ambrelt::platform
