// Reading the recording and writing the output with POSIX calls; the output
// is written under a temporary name beside its target and renamed over it,
// and the temporary file goes when a signal ends the run.
#include "host/os/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/os/HostError.h"
#include "host/os/HostSystem.h"
#include "host/os/posix/RemoveOnSignal.h"

namespace ambrelt::host {

namespace {

std::string Reason() { return std::strerror(errno); }

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// The file a path names, through any symbolic links, so that a rename
// replaces the file itself and not a link to it.
std::string ResolvedTarget(const std::string& target) {
  char resolved[PATH_MAX];
  return realpath(target.c_str(), resolved) ? std::string(resolved) : target;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path), handle_(-1) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot read " + path + ": " + Reason());
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw HostError("cannot read " + path + ": " + (S_ISDIR(status.st_mode) ? "is a directory" : Reason()));
  }
  handle_ = fd;
  regular_ = S_ISREG(status.st_mode);
  size_ = regular_ ? static_cast<uint64_t>(status.st_size) : 0;
}

InputFile::~InputFile() {
  if (handle_ >= 0) close(Fd(handle_));
}

size_t InputFile::Read(uint8_t* buffer, size_t size) {
  for (;;) {
    const ssize_t got = read(Fd(handle_), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw HostError("cannot read " + path_ + ": " + Reason());
  }
}

OutputFile::OutputFile() : target_("standard output"), handle_(STDOUT_FILENO) {}

OutputFile::OutputFile(const std::string& target, bool durable) : handle_(-1), durable_(durable) {
  target_ = ResolvedTarget(target);
  struct stat existing {};
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw HostError("cannot write " + target + ": " + Reason());
    handle_ = fd;
    return;
  }
  // A replaced file keeps its permissions; a new one gets the usual ones.
  durable_ = durable || exists;
  const mode_t mode = exists ? static_cast<mode_t>(existing.st_mode & 07777) : NewFileMode();
  const size_t slash = target_.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = directory + "." + name + ".ambrelt-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const EndingSignalsHeld held;  // until the file is registered for removal
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw HostError("cannot write " + target + ": " + Reason());
  temporary_ = temporary.data();
  handle_ = fd;
  RemoveOnSignal(temporary_);
  // A failure is not fatal: the data is what matters, the mode stays private.
  (void)fchmod(fd, mode);
}

OutputFile::~OutputFile() {
  if (handle_ >= 0 && handle_ != STDOUT_FILENO) close(Fd(handle_));
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  if (!temporary_.empty()) KeepOnSignal();
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(Fd(handle_), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw HostError("cannot write " + target_ + ": " + (written < 0 ? Reason() : "nothing written"));
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void OutputFile::Commit() {
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  if (durable_ && fsync(Fd(handle_)) != 0) throw HostError("cannot write " + target_ + ": " + Reason());
  const int fd = Fd(handle_);
  handle_ = -1;
  if (close(fd) != 0) throw HostError("cannot write " + target_ + ": " + Reason());
  if (rename(temporary_.c_str(), target_.c_str()) != 0) throw HostError("cannot write " + target_ + ": " + Reason());
  committed_ = true;
  KeepOnSignal();
  if (durable_) {
    // The rename itself reaches the disk with its directory.
    const int directory = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
  }
}

}  // namespace ambrelt::host
