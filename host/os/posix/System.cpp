// Paths, signals and the terminal on POSIX.
#include "host/os/HostSystem.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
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

void ReportWriteFailuresAsErrors() {
  signal(SIGPIPE, SIG_IGN);  // a closed pipe: EPIPE
  signal(SIGXFSZ, SIG_IGN);  // the file-size limit: EFBIG
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace ambrelt::host
