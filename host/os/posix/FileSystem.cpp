// The host's file calls on POSIX.
#include "host/os/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/os/HostSystem.h"
#include "host/os/posix/RemoveOnSignal.h"

namespace ambrelt::host::sys {

namespace {

constexpr mode_t kPrivateMode = 0600;

int Fd(File file) { return static_cast<int>(file); }

int OpenFlags(Use use) {
  switch (use) {
    case Use::kRead:
      return O_RDONLY;
    case Use::kReadOwnFile:
      return O_RDONLY | O_NOFOLLOW;
    case Use::kPatch:
      return O_RDWR;
    case Use::kWriteDevice:
      return O_WRONLY | O_TRUNC;
    case Use::kCreate:
    case Use::kCreateHidden:  // hidden by its name, which starts with a dot
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kRegular;
  return S_ISDIR(mode) ? Kind::kDirectory : Kind::kOther;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A read or write retried when a signal interrupts it before any byte moved.
template <typename Call>
std::optional<size_t> Transfer(Call call) {
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return static_cast<size_t>(moved);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace

File Open(const std::string& path, Use use) {
  return open(path.c_str(), OpenFlags(use) | O_CLOEXEC, kPrivateMode);
}

File CreateRemovedOnSignal(const std::string& path, Use use) {
  const EndingSignalsHeld held;  // until the file is registered for removal
  const File file = Open(path, use);
  if (file != kNoFile) RemoveOnSignal(path);
  return file;
}

File StandardOutput() { return STDOUT_FILENO; }

bool Close(File file) { return close(Fd(file)) == 0; }

Kind KindOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? KindOfMode(status.st_mode) : Kind::kMissing;
}

Kind KindOf(File file) {
  struct stat status {};
  return fstat(Fd(file), &status) == 0 ? KindOfMode(status.st_mode) : Kind::kOther;
}

bool NameExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::optional<size_t> Read(File file, uint8_t* data, size_t size) {
  return Transfer([&] { return read(Fd(file), data, size); });
}

std::optional<size_t> ReadAt(File file, uint64_t offset, uint8_t* data, size_t size) {
  return Transfer([&] { return pread(Fd(file), data, size, static_cast<off_t>(offset)); });
}

std::optional<size_t> Write(File file, const uint8_t* data, size_t size) {
  return Transfer([&] { return write(Fd(file), data, size); });
}

std::optional<size_t> WriteAt(File file, uint64_t offset, const uint8_t* data, size_t size) {
  return Transfer([&] { return pwrite(Fd(file), data, size, static_cast<off_t>(offset)); });
}

bool Flush(File file) { return fsync(Fd(file)) == 0; }

std::optional<FileIdentity> IdentityOf(File file) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<uint32_t>(status.st_mtim.tv_nsec), static_cast<uint64_t>(status.st_dev),
                      static_cast<uint64_t>(status.st_ino)};
}

bool SetModificationTime(File file, int64_t seconds, uint32_t nanoseconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  return futimens(Fd(file), times) == 0;
}

void GiveUsualPermissions(File file, const std::string& replaced) {
  struct stat existing {};
  const mode_t mode = stat(replaced.c_str(), &existing) == 0 ? static_cast<mode_t>(existing.st_mode & 07777)
                                                              : NewFileMode();
  (void)fchmod(Fd(file), mode);
}

bool Replace(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool Remove(const std::string& path, bool ifPresent) {
  return unlink(path.c_str()) == 0 || (ifPresent && errno == ENOENT);
}

bool FlushDirectoryOf(const std::string& path) {
  const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  const bool flushed = fsync(directory) == 0;
  const int reason = errno;
  close(directory);
  errno = reason;
  return flushed;
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string ErrorText() { return std::strerror(errno); }

}  // namespace ambrelt::host::sys
