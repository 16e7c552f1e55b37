// The in-place patch's file operations with POSIX calls: positioned reads and
// writes, fsync of the file and of its directory, the journal's draft renamed
// into place.
#include "host/os/InPlaceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/os/HostError.h"
#include "host/os/HostSystem.h"
#include "host/os/posix/RemoveOnSignal.h"

namespace ambrelt::host {

namespace {

// Gives positioned access to one regular file and manages the undo journal kept beside it. A
// journal begins with StartDraft, grows through AppendDraft and takes its final name in
// PublishDraft, so a draft in progress is never seen under that name. WriteAt changes the target,
// Flush sends those changes to disk, and RemoveJournal drops the journal. The target's descriptor
// stays open for the object's life, while those of the draft and journal are -1 when not in use.
// Failed system calls mostly surface as HostError.
constexpr char kJournalSuffix[] = ".ambrelt-undo";
constexpr char kDraftSuffix[] = ".new";

std::string Reason() { return std::strerror(errno); }

// The file a path names, through any symbolic links: every name of it finds one journal.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The journal is a hidden sibling of the resolved file: "/data/app.bin" gives
// "/data/.app.bin.ambrelt-undo", and a bare "app.bin" gives "./.app.bin.ambrelt-undo".
std::string JournalPathOf(const std::string& resolved) {
  const size_t slash = resolved.find_last_of('/');
  const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  return JoinPath(DirectoryOf(resolved), "." + name + kJournalSuffix);
}

// A rename or unlink changes the directory, not the file, so it survives a power loss only once
// the directory is flushed too. The name serves the error text alone.
void FlushDirectoryOf(const std::string& path, const std::string& name) {
  const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) throw HostError("cannot write " + name + ": " + Reason());
  const bool flushed = fsync(directory) == 0;
  // Taken before close, which may overwrite errno.
  const std::string reason = Reason();
  close(directory);
  if (!flushed) throw HostError("cannot write " + name + ": " + reason);
}

class PosixInPlaceFiles final : public InPlaceFiles {
 public:
  explicit PosixInPlaceFiles(const std::string& path) : name_(path) {
    const std::string resolved = Resolved(path);
    journal_ = JournalPathOf(resolved);
    draft_ = journal_ + kDraftSuffix;
    fd_ = open(resolved.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw HostError("cannot patch " + path + " in place: " + Reason());
    struct stat status {};
    if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      // A constructor that throws gets no destructor call, so the descriptor is closed here.
      close(fd_);
      throw HostError("cannot patch " + path + " in place: it is not a regular file");
    }
  }
  ~PosixInPlaceFiles() override {
    // Removes only an unfinished draft; a published journal stays on disk for a later run to find.
    DiscardDraft();
    CloseJournal();
    close(fd_);
  }

  const std::string& Name() const override { return name_; }

  FileIdentity Identity() override {
    struct stat status {};
    // Asked of the open descriptor, so the answer describes the file being patched even if its
    // path now names another.
    if (fstat(fd_, &status) != 0) throw HostError("cannot read " + name_ + ": " + Reason());
    return {static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
            static_cast<uint32_t>(status.st_mtim.tv_nsec), static_cast<uint64_t>(status.st_dev),
            static_cast<uint64_t>(status.st_ino)};
  }

  void ReadAt(uint64_t offset, uint8_t* data, size_t size) override { ReadExactly(fd_, name_, offset, data, size); }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    while (size > 0) {
      // pwrite may take fewer bytes than asked: with 50 bytes at offset 100 and 20 written, the
      // next round writes 30 at 120.
      const ssize_t written = pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw HostError("cannot write " + name_ + ": " + (written < 0 ? Reason() : "nothing written"));
      data += written;
      offset += static_cast<uint64_t>(written);
      size -= static_cast<size_t>(written);
    }
  }

  void Flush() override {
    if (fsync(fd_) != 0) throw HostError("cannot write " + name_ + ": " + Reason());
  }

  void SetModificationTime(int64_t seconds, uint32_t nanoseconds) override {
    // The first entry is the access time, which UTIME_OMIT leaves alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    if (futimens(fd_, times) != 0) throw HostError("cannot write " + name_ + ": " + Reason());
  }

  const std::string& JournalName() const override { return journal_; }

  bool JournalExists() override {
    struct stat status {};
    // lstat looks at the name itself, so even a dangling link counts as an existing journal.
    return lstat(journal_.c_str(), &status) == 0;
  }

  uint64_t JournalSize() override {
    OpenJournal();
    struct stat status {};
    if (fstat(journalFd_, &status) != 0) throw HostError("cannot read " + journal_ + ": " + Reason());
    return static_cast<uint64_t>(status.st_size);
  }

  void ReadJournal(uint64_t offset, uint8_t* data, size_t size) override {
    OpenJournal();
    ReadExactly(journalFd_, journal_, offset, data, size);
  }

  void StartDraft() override {
    // Closes and unlinks a draft this object still has open, so that calling StartDraft again
    // begins from nothing.
    DiscardDraft();
    // An earlier run's draft was never trusted: the file was not touched before it was published.
    if (unlink(draft_.c_str()) != 0 && errno != ENOENT) throw HostError("cannot write " + draft_ + ": " + Reason());
    // Exclusive creation never follows a link planted under the draft's name.
    draftFd_ = open(draft_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (draftFd_ < 0) throw HostError("cannot write " + draft_ + ": " + Reason());
    RemoveOnSignal(draft_);
  }

  void AppendDraft(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const ssize_t written = write(draftFd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw HostError("cannot write " + draft_ + ": " + (written < 0 ? Reason() : "nothing written"));
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  void PublishDraft() override {
    // The contents must be on disk before the rename, or a crash could leave the journal's name on
    // incomplete data.
    if (fsync(draftFd_) != 0) throw HostError("cannot write " + draft_ + ": " + Reason());
    const int fd = draftFd_;
    // Cleared before close, so that a failed close is not followed by a second one on the same
    // number.
    draftFd_ = -1;
    if (close(fd) != 0) throw HostError("cannot write " + draft_ + ": " + Reason());
    if (rename(draft_.c_str(), journal_.c_str()) != 0) throw HostError("cannot write " + journal_ + ": " + Reason());
    // Only after the rename: until then a signal should still remove the draft, and afterwards its
    // name is gone.
    KeepOnSignal();
    FlushDirectoryOf(journal_, journal_);
  }

  void DiscardDraft() noexcept override {
    // An open descriptor marks an unfinished draft. Without one this does nothing, so it can be
    // called at any time, also after PublishDraft.
    if (draftFd_ < 0) return;
    close(draftFd_);
    draftFd_ = -1;
    unlink(draft_.c_str());
    KeepOnSignal();
  }

  void RemoveJournal() override {
    // Drops the cached descriptor, which would otherwise keep later reads on the removed journal
    // instead of a newly published one.
    CloseJournal();
    if (unlink(journal_.c_str()) != 0) throw HostError("cannot remove " + journal_ + ": " + Reason());
    FlushDirectoryOf(journal_, journal_);
  }

 private:
  static void ReadExactly(int fd, const std::string& name, uint64_t offset, uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t got = pread(fd, data, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw HostError("cannot read " + name + ": " + Reason());
      // End of file before size bytes are read is an error, so callers never get a partly filled
      // buffer as a success.
      if (got == 0) throw HostError("cannot read " + name + ": it ends early");
      data += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<size_t>(got);
    }
  }

  void OpenJournal() {
    if (journalFd_ >= 0) return;
    // Opened on first use and then kept. O_NOFOLLOW makes the open fail if the journal's name is a
    // symbolic link.
    journalFd_ = open(journal_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (journalFd_ < 0) throw HostError("cannot read " + journal_ + ": " + Reason());
  }

  void CloseJournal() {
    if (journalFd_ >= 0) close(journalFd_);
    journalFd_ = -1;
  }

  std::string name_;
  std::string journal_;
  std::string draft_;
  int fd_ = -1;
  int journalFd_ = -1;
  int draftFd_ = -1;
};

}  // namespace

// Builds the name just as the class does, so both agree on the journal, but does not open the file
// to be patched.
bool UndoJournalExists(const std::string& path) {
  struct stat status {};
  return lstat(JournalPathOf(Resolved(path)).c_str(), &status) == 0;
}

std::unique_ptr<InPlaceFiles> OpenInPlaceFiles(const std::string& path) {
  return std::make_unique<PosixInPlaceFiles>(path);
}

}  // namespace ambrelt::host
