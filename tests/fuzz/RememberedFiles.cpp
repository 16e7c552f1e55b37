// The seam's file calls, each answer remembered by its arguments.
#include "RememberedFiles.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/FileCalls.h"

namespace ambrelt::fuzz {
namespace {

using platform::FileCalls;
using platform::SharedAccess;
using platform::SystemFileCalls;

struct Remembered {
  std::map<std::string, bool> Files;
  std::map<std::string, bool> Directories;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> Listings;
  // An empty optional is stored like any other answer, so a failed read is not tried again.
  std::map<std::string, std::optional<std::string>> Contents;
};

// Built on first use, so it is ready even when a call comes during static initialisation, before
// this file's own turn.
Remembered& Memory() {
  static Remembered memory;
  return memory;
}

// The answer for key, asking the real call only the first time.
template <typename Map, typename Ask>
const typename Map::mapped_type& Recall(Map& answers, const typename Map::key_type& key, Ask ask) {
  auto found = answers.find(key);
  // ask runs only on a miss: a stored false or empty list counts as found. The reference returned
  // points into the map, so callers copy it out before the tables can be cleared.
  if (found == answers.end()) found = answers.emplace(key, ask()).first;
  return found->second;
}

bool FileExists(const std::string& path) {
  return Recall(Memory().Files, path, [&] { return SystemFileCalls().FileExists(path); });
}

bool DirectoryExists(const std::string& path) {
  return Recall(Memory().Directories, path, [&] { return SystemFileCalls().DirectoryExists(path); });
}

// A directory that comes to exist is asked about afresh.
bool CreateDirectory(const std::string& path, const SharedAccess* access) {
  const bool created = SystemFileCalls().CreateDirectory(path, access);
  // Every table goes, not just this path's entry: a remembered false for it, or a listing made
  // before it existed, would now be stale. A failed creation clears nothing and is tried for real
  // each time.
  if (created) Memory() = Remembered{};
  return created;
}

std::vector<std::string> ListFiles(const std::string& directory, const std::string& extension) {
  // The extension is part of the key, so one directory can hold several listings.
  return Recall(Memory().Listings, {directory, extension},
                [&] { return SystemFileCalls().ListFiles(directory, extension); });
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  return Recall(Memory().Contents, path, [&] { return SystemFileCalls().ReadFileBytes(path); });
}

constexpr FileCalls kRememberedFileCalls{&FileExists, &DirectoryExists, &CreateDirectory, &ListFiles,
                                         &ReadFileBytes};

}  // namespace

// The table has static storage, so the pointer handed over stays valid until exit.
void RememberFileCalls() { platform::ReplaceFileCalls(&kRememberedFileCalls); }

}  // namespace ambrelt::fuzz
