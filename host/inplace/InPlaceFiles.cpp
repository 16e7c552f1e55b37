// The recording and its undo journal on disk, over the ports' file calls:
// positioned reads and writes, flushes of the file and of its folder, the
// journal's draft renamed into place.
#include "host/inplace/InPlaceFiles.h"

#include <algorithm>

#include "host/inplace/LeftFiles.h"
#include "host/os/FileLoops.h"
#include "host/os/FileSystem.h"
#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

namespace {

constexpr char kJournalSuffix[] = ".ambrelt-undo";
constexpr char kDraftSuffix[] = ".new";
constexpr char kClaimSuffix[] = ".lock";
// The longest of the names beside the recording: the claim's.
constexpr size_t kLongestSuffix = sizeof kJournalSuffix - 1 + std::max(sizeof kDraftSuffix, sizeof kClaimSuffix) - 1;

// resolved: a path through which no symbolic link leads. A recording whose
// name leaves no room for the suffixes gets a shortened hidden name
// (HiddenNameBeside), so the longest names the file system allows work too.
std::string JournalPathOf(const std::string& resolved) {
  return HiddenNameBeside(resolved, kLongestSuffix) + kJournalSuffix;
}

// A journal or draft this run did not write is used only when it is ours alone.
void CheckLeftByUs(const std::optional<sys::Ownership>& ownership, const std::string& what) {
  if (const std::optional<std::string> why = DistrustOf(ownership))
    throw HostError(what + " " + *why + ": another user's file is never used");
}

class DiskInPlaceFiles final : public InPlaceFiles {
 public:
  explicit DiskInPlaceFiles(const std::string& path) : name_(path) {
    // Every name of the file finds one journal, and the file patched is the one it names.
    const std::string resolved = sys::Resolved(path);
    journal_ = JournalPathOf(resolved);
    draft_ = journal_ + kDraftSuffix;
    file_ = sys::Open(resolved, sys::Use::kPatch);  // without waiting: a pipe planted there is refused below
    if (file_ == sys::kNoFile) ThrowSystemError("patch", path + " in place");
    if (sys::KindOf(file_) != sys::Kind::kRegular) {
      sys::Close(file_);
      throw HostError("cannot patch " + path + " in place: it is not a regular file");
    }
  }
  ~DiskInPlaceFiles() override {
    DiscardDraft();
    CloseJournal();
    sys::Close(file_);
  }

  const std::string& Name() const override { return name_; }

  FileIdentity Identity() override { return IdentityOf(file_, name_); }

  void ReadAt(uint64_t offset, uint8_t* data, size_t size) override { ReadExactly(file_, name_, offset, data, size); }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    WriteAll(file_, name_, offset, data, size);
    // The flush that follows the writes then finds most of them on their way.
    sys::StartWriteBack(file_, offset, size);
  }

  void Flush() override {
    if (!sys::Flush(file_)) ThrowSystemError("write", name_);
  }

  void SetModificationTime(int64_t seconds, uint32_t nanoseconds) override {
    if (!sys::SetModificationTime(file_, seconds, nanoseconds)) ThrowSystemError("write", name_);
  }

  const std::string& JournalName() const override { return journal_; }

  bool JournalExists() override { return sys::NameExists(journal_); }

  uint64_t JournalSize() override { return JournalIdentity().Size; }

  FileIdentity JournalIdentity() override {
    OpenJournal();
    return IdentityOf(journalFile_, journal_);
  }

  void ReadJournal(uint64_t offset, uint8_t* data, size_t size) override {
    OpenJournal();
    ReadExactly(journalFile_, journal_, offset, data, size);
  }

  void StartDraft() override {
    DiscardDraft();
    if (sys::NameExists(draft_)) CheckLeftByUs(sys::OwnershipOf(draft_), "the draft " + draft_ + " left by an earlier run");
    // An earlier run's draft was never trusted: the file was not touched before it was published.
    if (!sys::Remove(draft_, /*ifPresent=*/true)) ThrowSystemError("write", draft_);
    draftFile_ = sys::CreateRemovedOnSignal(draft_, sys::Use::kCreateHidden);
    if (draftFile_ == sys::kNoFile) ThrowSystemError("write", draft_);
  }

  void AppendDraft(const uint8_t* data, size_t size) override {
    WriteAll(draftFile_, draft_, std::nullopt, data, size);
  }

  void PublishDraft() override {
    if (!sys::Flush(draftFile_)) ThrowSystemError("write", draft_);
    const sys::File draft = draftFile_;
    draftFile_ = sys::kNoFile;
    if (!sys::Close(draft)) ThrowSystemError("write", draft_);
    if (!sys::Replace(draft_, journal_)) ThrowSystemError("write", journal_);
    sys::KeepOnSignal();
    FlushDirectoryOf(journal_, journal_);
  }

  void DiscardDraft() noexcept override {
    if (draftFile_ == sys::kNoFile) return;
    sys::Close(draftFile_);
    draftFile_ = sys::kNoFile;
    sys::Remove(draft_);
    sys::KeepOnSignal();
  }

  void MarkJournalUndone(int64_t seconds, uint32_t nanoseconds) override {
    OpenJournal();
    if (!sys::SetModificationTime(journalFile_, seconds, nanoseconds) || !sys::Flush(journalFile_))
      ThrowSystemError("write", journal_);
  }

  void RemoveJournal() override {
    CloseJournal();
    if (!sys::Remove(journal_)) ThrowSystemError("remove", journal_);
    FlushDirectoryOf(journal_, journal_);
  }

 private:
  static FileIdentity IdentityOf(sys::File file, const std::string& name) {
    const std::optional<FileIdentity> identity = sys::IdentityOf(file);
    if (!identity) ThrowSystemError("read", name);
    return *identity;
  }

  void OpenJournal() {
    if (journalFile_ != sys::kNoFile) return;
    journalFile_ = sys::Open(journal_, sys::Use::kReadOwnFile);
    if (journalFile_ == sys::kNoFile) ThrowSystemError("read", journal_);
    if (sys::KindOf(journalFile_) != sys::Kind::kRegular) {
      sys::Close(journalFile_);
      journalFile_ = sys::kNoFile;
      throw HostError("the undo journal " + journal_ + " is not a regular file");
    }
    try {
      CheckLeftByUs(sys::OwnershipOf(journalFile_), "the undo journal " + journal_);
    } catch (const HostError&) {
      CloseJournal();
      throw;
    }
  }

  void CloseJournal() {
    if (journalFile_ != sys::kNoFile) sys::Close(journalFile_);
    journalFile_ = sys::kNoFile;
  }

  std::string name_;
  std::string journal_;
  std::string draft_;
  sys::File file_ = sys::kNoFile;
  sys::File journalFile_ = sys::kNoFile;
  sys::File draftFile_ = sys::kNoFile;
};

}  // namespace

void RefuseInPlace(const std::string& path, const std::string& why) {
  throw HostError("cannot patch " + path + " in place: " + why + "; the file is left as it is");
}

std::string UndoJournalPath(const std::string& path) { return JournalPathOf(sys::Resolved(path)); }

std::string ClaimPath(const std::string& path) { return UndoJournalPath(path) + kClaimSuffix; }

bool UndoJournalExists(const std::string& path) { return sys::NameExists(UndoJournalPath(path)); }

std::unique_ptr<InPlaceFiles> OpenInPlaceFiles(const std::string& path) {
  return std::make_unique<DiskInPlaceFiles>(path);
}

}  // namespace ambrelt::host
