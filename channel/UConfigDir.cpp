// UConfigDir: "UserMode.ini", and the configuration directory it selects.
#include "channel/UConfigDir.h"

#include <memory>
#include <optional>
#include <string_view>

#include "channel/DecimalText.h"
#include "channel/IniFile.h"
#include "platform/Platform.h"

namespace ambrelt {

namespace {

using platform::kPathSeparator;

constexpr const char* kModeSection = "Mode";
constexpr const char* kUserModeKey = "UserMode";
constexpr const char* kRootKey = "Root";
constexpr const char* kParentDirectory = "..";
// A configured Root separates its components with backslashes; on POSIX both
// they and slashes are separators.
constexpr char kRootSeparator = '\\';
// The directory part of a path ends at its last separator, or on Windows at a drive's colon.
constexpr std::string_view kDirectoryEnd = kPathSeparator == '\\' ? "\\:" : "/";

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path;
}

// Root as a path of this system, ending with a separator.
std::string NativeRoot(std::string root) {
  for (char& c : root)
    if (c == kRootSeparator) c = kPathSeparator;
  return WithSeparator(std::move(root));
}

platform::SpecialFolder FolderOf(int userMode) {
  return userMode == kUserModeAllUsers ? platform::SpecialFolder::kAllUsersData : platform::SpecialFolder::kPerUserData;
}

// Creates base + root one component at a time; empty when one cannot be made.
std::string CreateBelow(const std::string& base, const std::string& root, bool sharedByAllUsers,
                        const std::string& modeFile, const TDiagnosticSink& sink) {
  const std::unique_ptr<platform::SharedAccess, void (*)(platform::SharedAccess*)> prepared(
      sharedByAllUsers ? platform::PrepareSharedAccess() : nullptr, &platform::ReleaseSharedAccess);
  // Only the first component below base may receive the shared access, and
  // only when it is created here; deeper ones inherit what their parent gives.
  const platform::SharedAccess* access = prepared.get();
  std::string result = base;
  for (size_t start = 0; start < root.size();) {
    const size_t separator = root.find(kPathSeparator, start);
    const size_t end = separator == std::string::npos ? root.size() : separator + 1;
    result.append(root, start, end - start);
    start = end;
    if (!platform::DirectoryExists(result) && !platform::CreateDirectory(result, access)) {
      Report(sink, modeFile, 0, "cannot create " + result + "; the program directory is used");
      return {};
    }
    access = nullptr;
  }
  return result;
}

}  // namespace

TConfigDir ReadUserMode(const TDiagnosticSink& sink) {
  const std::string exe = platform::HostExecutablePath();
  const size_t directoryEnd = exe.find_last_of(kDirectoryEnd);
  if (directoryEnd == std::string::npos) return {};  // no directory to look in, not even the current one
  return ReadUserModeIn(exe.substr(0, directoryEnd + 1), sink);
}

TConfigDir ReadUserModeIn(const std::string& exeDir, const TDiagnosticSink& sink) {
  TConfigDir config;
  config.ExeDir = exeDir;
  try {
    std::string candidate = config.ExeDir + kUserModeFileName;
    // The parent reference is joined, not resolved.
    if (!platform::FileExists(candidate))
      candidate = config.ExeDir + kParentDirectory + kPathSeparator + kUserModeFileName;
    if (platform::FileExists(candidate)) config.ModeFile = candidate;
    const std::optional<TIniFile> ini = LoadIniFile(candidate, sink);
    if (!ini) return config;
    const int32_t mode = ReadInteger(*ini, kModeSection, kUserModeKey, kUserModeExeDir, sink);
    if (mode != kUserModePerUser && mode != kUserModeAllUsers) {
      if (mode != kUserModeExeDir)
        Report(sink, candidate, 0,
               "UserMode " + DecimalText(mode) + " is neither 1 nor 2; the program directory is used");
      return config;
    }
    const std::string root = ReadText(*ini, kModeSection, kRootKey, "");
    if (root.empty()) {
      Report(sink, candidate, 0, "Root is empty; the program directory is used");
      return config;
    }
    config.Root = NativeRoot(root);
    config.UserMode = mode;
  } catch (...) {
    // What was set before the failure stays.
  }
  return config;
}

std::string GetConfigDir(const TConfigDir& config, const TDiagnosticSink& sink) {
  if (config.UserMode == kUserModeExeDir) return config.ExeDir;
  const std::string folder = platform::SpecialFolderPath(FolderOf(config.UserMode));
  if (folder.empty()) {
    Report(sink, config.ModeFile, 0, "the system names no application-data folder; the program directory is used");
    return config.ExeDir;
  }
  const std::string base = WithSeparator(folder);
  if (platform::DirectoryExists(base + config.Root)) return base + config.Root;
  const std::string created =
      CreateBelow(base, config.Root, config.UserMode == kUserModeAllUsers, config.ModeFile, sink);
  return created.empty() ? config.ExeDir : created;
}

}  // namespace ambrelt
