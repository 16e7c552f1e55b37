// The host's file calls on POSIX.
#include "host/os/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/os/HostSystem.h"
#include "host/os/posix/RemoveOnSignal.h"

namespace ambrelt::host::sys {

namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr int kClaimAttempts = 3;  // a claim removed by its holder between our open and our lock is taken anew
constexpr size_t kHolderTextLimit = 256;
constexpr int kLinkHopsAtMost = 40;  // Linux's own limit

int Fd(File file) { return static_cast<int>(file); }

int OpenFlags(Use use) {
  switch (use) {
    case Use::kRead:
      return O_RDONLY;
    case Use::kReadRegular:
      return O_RDONLY | O_NONBLOCK;
    case Use::kReadOwnFile:
      return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case Use::kPatch:
      return O_RDWR | O_NONBLOCK;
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

FileIdentity IdentityOfStatus(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<uint32_t>(status.st_mtim.tv_nsec), static_cast<uint64_t>(status.st_dev),
                      static_cast<uint64_t>(status.st_ino)};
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
  const int fd = open(path.c_str(), OpenFlags(use) | O_CLOEXEC, kPrivateMode);
  // Not waiting mattered for the open alone: reads of a regular file never wait.
  if (fd >= 0 && (OpenFlags(use) & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

File CreateRemovedOnSignal(const std::string& path, Use use) {
  const EndingSignalsHeld held;  // until the file is registered for removal
  const File file = Open(path, use);
  if (file != kNoFile) RemoveOnSignal(Removal::kTemporary, path);
  return file;
}

namespace {

// The claim file that is there, opened for reading without following a link,
// and either held by another run or held now by this one as left over.
Claim ExistingClaim(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return {ClaimResult::kNotRegular, kNoFile, {}};
    return {errno == EACCES || errno == EPERM ? ClaimResult::kUnreadable : ClaimResult::kFailed, kNoFile, {}};
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return {ClaimResult::kNotRegular, kNoFile, {}};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {ClaimResult::kLeft, fd, {}};
  Claim claim{errno == EWOULDBLOCK ? ClaimResult::kHeld : ClaimResult::kFailed, kNoFile, {}};
  char text[kHolderTextLimit];
  const ssize_t got = pread(fd, text, sizeof text, 0);
  if (got > 0) claim.HeldBy.assign(text, static_cast<size_t>(got));
  close(fd);
  return claim;
}

bool NameLeadsTo(const std::string& path, int fd) {
  struct stat named {}, opened {};
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_ino == opened.st_ino &&
         named.st_dev == opened.st_dev;
}

std::string OwnerName(uid_t owner) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(owner);
}

Ownership OwnershipOfStatus(const struct stat& status) {
  return Ownership{status.st_uid == geteuid(), (status.st_mode & (S_IWGRP | S_IWOTH)) != 0,
                   static_cast<uint64_t>(status.st_nlink), S_ISREG(status.st_mode), OwnerName(status.st_uid)};
}

}  // namespace

Claim ClaimName(const std::string& path, const std::string& holder) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const EndingSignalsHeld held;  // until the claim is registered for removal
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
      if (errno != EEXIST) return {};
      const Claim existing = ExistingClaim(path);
      // Gone between the two opens: its holder let it go; claimed anew.
      if (existing.Result == ClaimResult::kFailed && errno == ENOENT) continue;
      return existing;
    }
    // Another run that found the new file before it was locked takes it
    // for left over and removes it: then the name leads elsewhere.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !NameLeadsTo(path, fd)) {
      close(fd);
      continue;
    }
    if (pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
      const int reason = errno;
      unlink(path.c_str());
      close(fd);
      errno = reason;
      return {};
    }
    RemoveOnSignal(Removal::kClaim, path);
    return {ClaimResult::kTaken, fd, {}};
  }
  errno = EAGAIN;
  return {};
}

void ReleaseName(const std::string& path, File handle) {
  // Removed while still locked: a run that opened it meanwhile finds it gone and claims anew.
  if (NameLeadsTo(path, Fd(handle))) unlink(path.c_str());
  KeepOnSignal(Removal::kClaim);
  close(Fd(handle));
}

std::optional<Ownership> OwnershipOf(File file) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return std::nullopt;
  return OwnershipOfStatus(status);
}

std::optional<Ownership> OwnershipOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return OwnershipOfStatus(status);
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

LockResult LockExclusively(File file) {
  if (flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return LockResult::kLocked;
  if (errno != EWOULDBLOCK) return LockResult::kFailed;
  // Our runs lock exclusively: a shared lock that is let in is another program's.
  if (flock(Fd(file), LOCK_SH | LOCK_NB) != 0) return LockResult::kHeld;
  flock(Fd(file), LOCK_UN);
  return LockResult::kHeldShared;
}

File StandardInput() { return STDIN_FILENO; }

std::optional<std::string> CreateFolderRemovedOnSignal(const std::string& prefix) {
  std::string pattern = TemporaryFilesFolder() + prefix + "XXXXXX";
  const EndingSignalsHeld held;  // until the folder is registered for removal
  if (!mkdtemp(pattern.data())) return std::nullopt;  // made with mode 0700
  RemoveFolderOnSignal(pattern);
  return pattern + "/";
}

File CreateInFolder(const std::string& path) {
  const EndingSignalsHeld held;  // until the file is registered for removal
  const File file = Open(path, Use::kCreate);
  if (file != kNoFile) AddToFolderRemovedOnSignal(path);
  return file;
}

bool RemoveFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

std::string TemporaryFilesFolder() {
  const char* base = std::getenv("TMPDIR");
  return JoinPath(base && *base ? base : P_tmpdir, "");
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* entries = opendir(folder.c_str());
  if (!entries) return names;
  while (const dirent* entry = readdir(entries))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  closedir(entries);
  return names;
}

bool RemoveOwnFolder(const std::string& parent, const std::string& name) {
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  // Everything below goes through the folder opened here: a name changed meanwhile leads nowhere else.
  const int folder = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (folder < 0 || fstat(folder, &status) != 0 || status.st_uid != geteuid()) {
    if (folder >= 0) close(folder);
    close(parentFd);
    return false;
  }
  if (DIR* entries = fdopendir(folder)) {  // takes folder
    while (const dirent* entry = readdir(entries))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlinkat(dirfd(entries), entry->d_name, 0);  // a file, or a link itself; never what it leads to
    closedir(entries);
  } else {
    close(folder);
  }
  const bool removed = unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
  close(parentFd);
  return removed;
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

void StartWriteBack(File file, uint64_t offset, uint64_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
  (void)file, (void)offset, (void)size;
#endif
}

std::optional<FileIdentity> IdentityOf(File file) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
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

std::optional<std::string> LinkMadeByOther(const std::string& path) {
  std::string at = path;
  // As many links in a row as the system itself follows before it gives up (ELOOP).
  for (int hop = 0; hop < kLinkHopsAtMost; ++hop) {
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    const std::string folderPath = DirectoryOf(at);
    struct stat folder {};
    if (stat(folderPath.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) &&
        link.st_uid != geteuid() && link.st_uid != folder.st_uid)
      return OwnerName(link.st_uid);
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target);
    // A target that fills the buffer may have been cut short: not followed.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    const std::string next(target, static_cast<size_t>(length));
    at = next.front() == '/' ? next : folderPath + next;
  }
  return std::nullopt;
}

std::string ErrorText() { return std::strerror(errno); }

}  // namespace ambrelt::host::sys
