// The host's file calls on POSIX.
#include "host/os/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
constexpr mode_t kPermissionBits = 0777;  // read, write and execute of owner, group and others; no special bits
constexpr int kClaimAttempts = 3;  // a claim removed by its holder between our open and our lock is taken anew
constexpr size_t kHolderTextLimit = 256;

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
    case Use::kWriteStream:
      return O_WRONLY | O_NONBLOCK | O_NOCTTY;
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

// Filled by position, so the order must follow FileIdentity's fields. Device and inode together
// name the file; size and modification time can show that it changed.
FileIdentity IdentityOfStatus(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<uint32_t>(status.st_mtim.tv_nsec), static_cast<uint64_t>(status.st_dev),
                      static_cast<uint64_t>(status.st_ino)};
}

// The mask can only be read by setting it, so it is set to 0 and put straight back. A mask of 022
// gives 0666 & ~022 = 0644.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A read or write retried when a signal interrupts it before any byte moved.
template <typename Call>
std::optional<size_t> Transfer(Call call) {
  // The count may be smaller than asked for, and 0 from a read means the end of the file, so a
  // caller that needs all the bytes must call again.
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return static_cast<size_t>(moved);
    if (errno != EINTR) return std::nullopt;
  }
}

// Not waiting mattered for the open alone: reads and writes of a regular file never wait.
int BlockingAgain(int fd, Use use) {
  if (fd >= 0 && (OpenFlags(use) & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

File Open(const std::string& path, Use use) {
  return BlockingAgain(open(path.c_str(), OpenFlags(use) | O_CLOEXEC, kPrivateMode), use);
}

namespace {

bool gNoReader = false;  // the last OpenIn met a pipe without a reader

// Falls back to the number as text, such as "1000", when the lookup fails or finds no user.
// pw_name points into buffer, so it is copied into the result before buffer goes.
std::string OwnerName(uid_t owner) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(owner);
}

// The second value tells whether group or others may write: true for mode 0664, false for 0644.
Ownership OwnershipOfStatus(const struct stat& status) {
  return Ownership{status.st_uid == geteuid(), (status.st_mode & (S_IWGRP | S_IWOTH)) != 0,
                   static_cast<uint64_t>(status.st_nlink), S_ISREG(status.st_mode), OwnerName(status.st_uid)};
}

// The system's own protected_symlinks and protected_fifos rule: in a folder
// everyone may write that keeps each user's names their own (sticky), a name
// made by neither the running user nor the folder's owner is another user's.
std::optional<std::string> MadeByOther(int folder, const struct stat& thing) {
  struct stat held {};
  if (fstat(folder, &held) != 0) return OwnerName(thing.st_uid);  // a folder that cannot be asked is not trusted
  const bool shared = (held.st_mode & S_ISVTX) && (held.st_mode & S_IWOTH);
  if (!shared || thing.st_uid == geteuid() || thing.st_uid == held.st_uid) return std::nullopt;
  return OwnerName(thing.st_uid);
}

// The parts of a path between separators; empty parts go (a doubled or trailing '/').
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string FolderPathOf(const std::vector<std::string>& folders) {
  std::string path = "/";
  for (const std::string& folder : folders) path += folder + "/";
  return path;
}

// Search access is all a folder on the way needs (O_PATH); the last one is
// opened for reading where it can be, to list and flush it.
#ifdef O_PATH
constexpr int kFolderOnTheWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderOnTheWay = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The target of the link name in folder, read from the link that was
// checked: opened itself (O_PATH), so that a link put in its place meanwhile
// is not the one read. owner: the checked link's status.
std::optional<std::string> LinkTarget(int folder, const std::string& name, struct stat& link) {
  char target[PATH_MAX];
#ifdef O_PATH
  const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const bool asked = fstat(fd, &link) == 0 && S_ISLNK(link.st_mode);
  const ssize_t length = asked ? readlinkat(fd, "", target, sizeof target) : -1;
  close(fd);
  if (!asked) errno = EAGAIN;  // no longer a link: walked anew
#else
  if (fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target);
  struct stat again {};
  if (length >= 0 && (fstatat(folder, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
                      again.st_ino != link.st_ino || again.st_dev != link.st_dev)) {
    errno = EAGAIN;
    return std::nullopt;
  }
#endif
  if (length < 0) return std::nullopt;
  // A target that fills the buffer may have been cut short: not followed.
  if (static_cast<size_t>(length) >= sizeof target || length == 0) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return std::nullopt;
  }
  return std::string(target, static_cast<size_t>(length));
}

Walk Failed(int folder) {
  const int reason = errno;
  if (folder >= 0) close(folder);
  errno = reason;
  return {};
}

}  // namespace

Walk WalkTo(const std::string& path, std::optional<Use> open) {
  if (path.empty()) {
    errno = ENOENT;
    return {};
  }
  std::vector<std::string> folders;  // the folder walked so far, from the root
  int at = -1;
  if (path.front() != '/') {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return {};
    folders = PartsOf(here);
  }
  at = ::open(path.front() == '/' ? "/" : ".", kFolderOnTheWay & ~O_NOFOLLOW);
  if (at < 0) return {};
  std::vector<std::string> rest = PartsOf(path);  // still to walk, the next one last
  std::reverse(rest.begin(), rest.end());
  const bool namesFolder = path.back() == '/';
  int hops = 0;
  Walk walk;
  walk.At.Name = ".";
  walk.Found = Kind::kDirectory;
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    const bool last = rest.empty() && !namesFolder;
    if (name == "." || name == "..") {
      if (name == "..") {
        const int up = openat(at, "..", kFolderOnTheWay);
        if (up < 0) return Failed(at);
        close(at);
        at = up;
        if (!folders.empty()) folders.pop_back();
      }
      continue;
    }
    struct stat status {};
    if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {
        walk.At.Name = name;
        walk.Found = Kind::kMissing;
        break;
      }
      return Failed(at);
    }
    if (S_ISLNK(status.st_mode)) {
      if (++hops > kLinkHopsAtMost) {
        errno = ELOOP;
        return Failed(at);
      }
      const std::optional<std::string> target = LinkTarget(at, name, status);
      if (!target) {
        if (errno != EAGAIN && errno != ENOENT) return Failed(at);
        rest.push_back(name);  // changed or gone under the walk: looked at again
        continue;
      }
      if (const std::optional<std::string> maker = MadeByOther(at, status)) {
        close(at);
        walk.Result = WalkResult::kOthersLink;
        walk.LinkMaker = *maker;
        walk.LinkPath = FolderPathOf(folders) + name;
        return walk;
      }
      if (last) {
        walk.At.Name = ".";
        walk.Found = Kind::kDirectory;
      }
      std::vector<std::string> parts = PartsOf(*target);
      if (!last && parts.empty()) parts.push_back(".");
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) rest.push_back(*part);
      if (target->front() == '/') {
        const int root = ::open("/", kFolderOnTheWay & ~O_NOFOLLOW);
        if (root < 0) return Failed(at);
        close(at);
        at = root;
        folders.clear();
      }
      continue;
    }
    if (!last) {
      const int next = openat(at, name.c_str(), kFolderOnTheWay);
      if (next < 0) {
        // Made a link under the walk: looked at again, as a link.
        if (errno == ELOOP && ++hops <= kLinkHopsAtMost) {
          rest.push_back(name);
          continue;
        }
        return Failed(at);
      }
      close(at);
      at = next;
      folders.push_back(name);
      continue;
    }
    walk.At.Name = name;
    walk.Found = KindOfMode(status.st_mode);
    if (open && walk.Found != Kind::kDirectory) {
      walk.Opened = BlockingAgain(openat(at, name.c_str(), OpenFlags(*open) | O_NOFOLLOW | O_CLOEXEC, kPrivateMode), *open);
      if (walk.Opened < 0) {
        if (errno == ELOOP && ++hops <= kLinkHopsAtMost) {
          rest.push_back(name);
          continue;
        }
        if (errno != ENOENT) return Failed(at);
        walk.Found = Kind::kMissing;
      }
    }
    break;
  }
  // The folder itself, opened again from its own handle ("."): readable where it can be.
  const int readable = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) {
    close(at);
    at = readable;
  }
  walk.Result = WalkResult::kReached;
  walk.At.Folder = at;
  walk.At.FolderPath = FolderPathOf(folders);
  return walk;
}

std::optional<NameFacts> FactsIn(File folder, const std::string& name) {
  struct stat status {};
  NameFacts facts;
  if (fstatat(Fd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return facts;
    return std::nullopt;
  }
  facts.What = KindOfMode(status.st_mode);
  facts.Link = S_ISLNK(status.st_mode);
  facts.Fifo = S_ISFIFO(status.st_mode);
  facts.Identity = IdentityOfStatus(status);
  facts.PlacedByOther = MadeByOther(Fd(folder), status);
  return facts;
}

std::optional<std::string> PlacedByOther(File folder, File file) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return "of unknown owner";
  return MadeByOther(Fd(folder), status);
}

File OpenIn(File folder, const std::string& name, Use use) {
  const int fd = openat(Fd(folder), name.c_str(), OpenFlags(use) | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  gNoReader = fd < 0 && errno == ENXIO && use == Use::kWriteStream;
  return BlockingAgain(fd, use);
}

bool WouldBlockWithoutReader() { return gNoReader; }

bool RenameIn(File folder, const std::string& from, const std::string& to) {
  return renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) == 0;
}

bool RemoveIn(File folder, const std::string& name, bool ifPresent) {
  return unlinkat(Fd(folder), name.c_str(), 0) == 0 || (ifPresent && errno == ENOENT);
}

bool FlushFolder(File folder) { return fsync(Fd(folder)) == 0; }

std::optional<std::vector<std::string>> EntriesOf(File folder) {
  const int listed = openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* listing = fdopendir(listed);  // takes listed
  if (!listing) {
    close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

File Duplicate(File file) { return fcntl(Fd(file), F_DUPFD_CLOEXEC, 0); }

File Reopen(File file, Use use) {
  // The descriptor's own link: the open file itself, whatever its names are
  // now; the open is checked against the file's permissions as any is.
  const std::string self = "/proc/self/fd/" + std::to_string(Fd(file));
  return BlockingAgain(open(self.c_str(), OpenFlags(use) | O_CLOEXEC), use);
}

File CreateInRemovedOnSignal(File folder, const std::string& name, Use use) {
  const EndingSignalsHeld held;  // until the file is registered for removal
  const File file = OpenIn(folder, name, use);
  if (file != kNoFile) RemoveOnSignal(Removal::kTemporary, Fd(folder), name);
  return file;
}

namespace {

// The claim file that is there, opened for reading without following a link,
// and either held by another run or held now by this one as left over.
Claim ExistingClaim(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return {ClaimResult::kNotRegular, kNoFile, {}, {}};
    const int reason = errno;
    Claim claim{reason == EACCES || reason == EPERM ? ClaimResult::kUnreadable : ClaimResult::kFailed, kNoFile, {},
                OwnershipIn(folder, name)};
    errno = reason;
    return claim;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return {ClaimResult::kNotRegular, kNoFile, {}, {}};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {ClaimResult::kLeft, fd, {}, {}};
  Claim claim{errno == EWOULDBLOCK ? ClaimResult::kHeld : ClaimResult::kFailed, kNoFile, {},
              OwnershipOfStatus(opened)};
  char text[kHolderTextLimit];
  const ssize_t got = pread(fd, text, sizeof text, 0);
  if (got > 0) claim.HeldBy.assign(text, static_cast<size_t>(got));
  close(fd);
  return claim;
}

bool NameLeadsTo(int folder, const std::string& name, int fd) {
  struct stat named {}, opened {};
  return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
}

}  // namespace

Claim ClaimIn(File folder, const std::string& name, const std::string& holder) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const EndingSignalsHeld held;  // until the claim is registered for removal
    const int fd = openat(Fd(folder), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
      if (errno != EEXIST) return {};
      const Claim existing = ExistingClaim(Fd(folder), name);
      // Gone between the two opens: its holder let it go; claimed anew.
      if (existing.Result == ClaimResult::kFailed && errno == ENOENT) continue;
      return existing;
    }
    // Another run that found the new file before it was locked takes it
    // for left over and removes it: then the name leads elsewhere.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !NameLeadsTo(Fd(folder), name, fd)) {
      close(fd);
      continue;
    }
    if (pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
      const int reason = errno;
      unlinkat(Fd(folder), name.c_str(), 0);
      close(fd);
      errno = reason;
      return {};
    }
    RemoveOnSignal(Removal::kClaim, Fd(folder), name);
    return {ClaimResult::kTaken, fd, {}, {}};
  }
  errno = EAGAIN;
  return {};
}

void ReleaseClaim(File folder, const std::string& name, File handle) {
  // Removed while still locked: a run that opened it meanwhile finds it gone and claims anew.
  if (NameLeadsTo(Fd(folder), name, Fd(handle))) unlinkat(Fd(folder), name.c_str(), 0);
  KeepOnSignal(Removal::kClaim);
  close(Fd(handle));
}

std::optional<Ownership> OwnershipOf(File file) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return std::nullopt;
  return OwnershipOfStatus(status);
}

std::optional<Ownership> OwnershipIn(File folder, const std::string& name) {
  struct stat status {};
  if (fstatat(Fd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return OwnershipOfStatus(status);
}

// Never waits. Only kLocked leaves a lock in place: the shared one is a probe and is dropped at
// once.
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
  // mkdtemp overwrites the six X in place, so pattern then holds the real name: "run-XXXXXX" may
  // become "run-a1B2c3".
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

// An empty TMPDIR counts as unset. CreateFolderRemovedOnSignal appends its prefix directly, so the
// result has to end with a separator.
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

bool RemoveOwnFolder(const std::string& parent, const std::string& name,
                     const std::function<bool(const std::string&)>& made) {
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
  DIR* entries = fdopendir(folder);  // takes folder
  if (!entries) {
    close(folder);
    close(parentFd);
    return false;
  }
  const auto named = [](const dirent* entry) {
    return std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
  };
  // Every name is looked at before any goes.
  bool ours = true;
  while (const dirent* entry = readdir(entries)) ours = ours && (!named(entry) || made(entry->d_name));
  if (ours) {
    rewinddir(entries);
    while (const dirent* entry = readdir(entries))
      if (named(entry)) unlinkat(dirfd(entries), entry->d_name, 0);  // a file, or a link itself; never what it leads to
  }
  closedir(entries);
  if (!ours) {
    close(parentFd);
    return false;
  }
  const bool removed = unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
  close(parentFd);
  return removed;
}

File StandardOutput() { return STDOUT_FILENO; }

bool Close(File file) { return close(Fd(file)) == 0; }

// Follows links, so a link that leads nowhere is kMissing here although NameExists finds it. Other
// stat failures, such as a denied path, give kMissing too.
Kind KindOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? KindOfMode(status.st_mode) : Kind::kMissing;
}

Kind KindOf(File file) {
  struct stat status {};
  return fstat(Fd(file), &status) == 0 ? KindOfMode(status.st_mode) : Kind::kOther;
}


std::optional<size_t> Read(File file, uint8_t* data, size_t size) {
  return Transfer([&] { return read(Fd(file), data, size); });
}

// pread leaves the file's own position alone, so this does not disturb a sequence of Read calls.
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

// Only a head start for the disk: it does not make the data durable, so Flush is still needed.
// Where the call is absent, nothing happens.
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
  // UTIME_OMIT leaves the access time as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  return futimens(Fd(file), times) == 0;
}

void GiveUsualPermissions(File file, File folder, const std::string& replaced) {
  struct stat existing {};
  // Only the read and write bits of the running user's own file carry over:
  // another user's file at the name says nothing of who may use ours, and
  // set-user-ID, set-group-ID and sticky bits never carry over (a planted
  // 4755 file would make the output a set-user-ID program of ours).
  const bool own = fstatat(Fd(folder), replaced.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(existing.st_mode) && existing.st_uid == geteuid();
  (void)fchmod(Fd(file), own ? static_cast<mode_t>(existing.st_mode & kPermissionBits) : NewFileMode());
}

bool Remove(const std::string& path, bool ifPresent) {
  return unlink(path.c_str()) == 0 || (ifPresent && errno == ENOENT);
}

std::string ErrorText() { return std::strerror(errno); }

}  // namespace ambrelt::host::sys
