// The platform seam on POSIX: user-interface calls go to the stand-in, files
// and folders to the file system, and the Windows application-data folders
// map to the XDG configuration folders.
#include "platform/Platform.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "platform/NameOrder.h"
#include "platform/WholeFile.h"
#include "platform/posix/FileCalls.h"
#include "platform/posix/StandIn.h"

namespace ambrelt::platform {

namespace {

StandInMenu* AsMenu(MenuHandle menu) { return static_cast<StandInMenu*>(menu); }

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         strcasecmp(text.c_str() + (text.size() - suffix.size()), suffix.c_str()) == 0;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, const void* lParam) {
  StandInSendMessage(static_cast<StandInWindow*>(window), message, wParam, reinterpret_cast<intptr_t>(lParam));
}

MenuHandle CreateMenu() { return StandInCreateMenu(); }

bool AppendMenuItem(MenuHandle menu, uint32_t commandId, const char* caption, bool grayed) {
  const uint32_t flags = kStandInMfByPosition | (grayed ? kStandInMfGrayed : kStandInMfEnabled);
  return StandInInsertMenu(AsMenu(menu), -1, flags, commandId, caption) != 0;
}

bool AppendPopup(MenuHandle menu, MenuHandle popup) {
  return StandInInsertMenu(AsMenu(menu), -1, kStandInMfByPosition | kStandInMfPopup,
                           reinterpret_cast<uintptr_t>(popup), nullptr) != 0;
}

void SetMenuItemChecked(MenuHandle menu, uint32_t commandId, bool checked) {
  StandInCheckMenuItem(AsMenu(menu), commandId,
                       kStandInMfByCommand | (checked ? kStandInMfChecked : kStandInMfUnchecked));
}

void SetMenuItemEnabled(MenuHandle menu, uint32_t commandId, bool enabled) {
  StandInEnableMenuItem(AsMenu(menu), commandId, kStandInMfByCommand | (enabled ? kStandInMfEnabled : kStandInMfGrayed));
}

void DestroyMenu(MenuHandle menu) { StandInDestroyMenu(AsMenu(menu)); }

std::string HostExecutablePath() {
  std::string path(4096, '\0');
  const size_t length = StandInGetProgramPath(path.data(), path.size());
  if (length >= path.size()) return {};
  path.resize(length);
  return path;
}

namespace {

// Windows' per-user application-data folder always exists; its stand-in, the
// XDG configuration folder, is made when missing, each missing component
// readable by its owner alone (0700), as the XDG rules ask. Empty when that fails.
std::string ExistingUserFolder(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
    const std::string component = folder.substr(0, slash);
    struct stat info {};
    if (stat(component.c_str(), &info) != 0 && mkdir(component.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder : std::string();
}

}  // namespace

// The XDG folders count only when absolute: a relative one would put the
// configuration wherever the host happens to run.
std::string SpecialFolderPath(SpecialFolder folder) {
  if (folder == SpecialFolder::kPerUserData) {
    const std::string home = EnvironmentText("XDG_CONFIG_HOME");
    if (IsAbsolute(home)) return ExistingUserFolder(home);
    const std::string user = EnvironmentText("HOME");
    return IsAbsolute(user) ? ExistingUserFolder(user + "/.config") : std::string();
  }
  // The first of the system-wide configuration folders.
  const std::string dirs = EnvironmentText("XDG_CONFIG_DIRS");
  const std::string first = dirs.substr(0, dirs.find(':'));
  return IsAbsolute(first) ? first : std::string("/etc/xdg");
}

// There is no shared-access entry to build here: directories take the
// default permissions. The one mark only shows which creation Windows would
// give the Everyone entry.
struct SharedAccess {};

namespace {

SharedAccess gSharedAccessMark;

bool SystemFileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SystemDirectoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SystemCreateDirectory(const std::string& path, const SharedAccess*) { return mkdir(path.c_str(), 0777) == 0; }

std::vector<std::string> SystemListFiles(const std::string& directory, const std::string& extension) {
  std::vector<std::string> names;
  DIR* stream = opendir(directory.c_str());
  if (!stream) return names;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    // A leading dot is how POSIX hides a file.
    if (name.empty() || name[0] == '.' || !EndsWithNoCase(name, extension)) continue;
    std::string path = directory;
    if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
    if (SystemFileExists(path + name)) names.push_back(name);
  }
  closedir(stream);
  SortByName(names);
  return names;
}

constexpr FileCalls kSystemFileCalls{&SystemFileExists, &SystemDirectoryExists, &SystemCreateDirectory,
                                     &SystemListFiles, &ReadWholeFile};
const FileCalls* gFileCalls = &kSystemFileCalls;

}  // namespace

const FileCalls& SystemFileCalls() { return kSystemFileCalls; }
void ReplaceFileCalls(const FileCalls* calls) { gFileCalls = calls ? calls : &kSystemFileCalls; }

bool FileExists(const std::string& path) { return gFileCalls->FileExists(path); }
bool DirectoryExists(const std::string& path) { return gFileCalls->DirectoryExists(path); }

SharedAccess* PrepareSharedAccess() { return &gSharedAccessMark; }
void ReleaseSharedAccess(SharedAccess*) {}

bool CreateDirectory(const std::string& path, const SharedAccess* access) {
  return gFileCalls->CreateDirectory(path, access);
}

std::vector<std::string> ListFiles(const std::string& directory, const std::string& extension) {
  return gFileCalls->ListFiles(directory, extension);
}

std::optional<std::string> ReadFileBytes(const std::string& path) { return gFileCalls->ReadFileBytes(path); }

}  // namespace ambrelt::platform
