// Paths, signals and the terminal on POSIX.
#include "host/os/HostSystem.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace ambrelt::host {

std::string OwnExecutablePath() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  return std::string(path.data(), static_cast<size_t>(length));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool ProgramDirChoosable() { return true; }

void ReportWriteFailuresAsErrors() {
  signal(SIGPIPE, SIG_IGN);  // a closed pipe: EPIPE
  signal(SIGXFSZ, SIG_IGN);  // the file-size limit: EFBIG
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

uint64_t OwnProcessId() { return static_cast<uint64_t>(getpid()); }

ProcessLife LifeOfProcess(uint64_t pid) {
  // 0 and numbers beyond pid_t would name a group or no process at all.
  if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX)) return {};
  const pid_t id = static_cast<pid_t>(pid);
  // EPERM: it runs, as another user.
  if (kill(id, 0) != 0 && errno != EPERM) return {};
  ProcessLife life{true, 0};
  // "pid (name) state ...": starttime is the 20th field after the name, which may hold spaces and ')'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return life;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string field;
  constexpr int kStartTimeField = 20;
  for (int i = 0; i < kStartTimeField && fields >> field; ++i) {
  }
  if (fields && !field.empty() && field.find_first_not_of("0123456789") == std::string::npos)
    life.Start = std::stoull(field);
  return life;
}

}  // namespace ambrelt::host
