// Paths and the terminal on Windows.
#include "host/os/HostSystem.h"

#include <windows.h>

#include "host/os/HostError.h"
#include "platform/win32/ModulePath.h"

namespace ambrelt::host {

namespace {

// The full form of a path, for comparing two names of one folder.
std::string FullPath(const std::string& path) {
  char full[MAX_PATH + 1] = {};
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

}  // namespace

std::string OwnExecutablePath() { return platform::ModuleFilePath(nullptr); }

std::string DirectoryOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string(".\\") : path.substr(0, separator + 1);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("\\/:") + 1); }

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory + name;
  return directory + "\\" + name;
}

// The plug-in asks Windows for the path of the program that loaded it: that
// cannot be redirected, so only the host's own folder can be the program folder.
void SetProgramPath(const std::string& path) {
  const std::string own = FullPath(DirectoryOf(OwnExecutablePath()));
  const std::string wanted = FullPath(DirectoryOf(path));
  if (CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, own.c_str(), -1, wanted.c_str(), -1) == CSTR_EQUAL) return;
  throw HostError("on Windows the plug-in reads UserMode.ini and its patch files beside the host program (" + own +
                  "): put ambrelt-host.exe in " + wanted + " instead of naming it with --program-dir");
}

bool ProgramDirChoosable() { return false; }

// Windows reports a failed write as an error already.
void ReportWriteFailuresAsErrors() {}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

uint64_t OwnProcessId() { return GetCurrentProcessId(); }

ProcessLife LifeOfProcess(uint64_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Denied access: it runs, as another user.
  if (!process) return {GetLastError() == ERROR_ACCESS_DENIED, 0};
  DWORD code = 0;
  ProcessLife life{!GetExitCodeProcess(process, &code) || code == STILL_ACTIVE, 0};
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (GetProcessTimes(process, &creation, &exit, &kernel, &user))
    life.Start = (uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
  CloseHandle(process);
  return life;
}

}  // namespace ambrelt::host
