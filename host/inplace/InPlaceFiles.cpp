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
// The written bytes asked to go to the disk at once (StartWriteBack).
constexpr uint64_t kWriteBackStride = uint64_t{32} << 20;
// The longest of the names beside the recording: the claim's.
constexpr size_t kLongestSuffix = sizeof kJournalSuffix - 1 + std::max(sizeof kDraftSuffix, sizeof kClaimSuffix) - 1;


// A journal or draft this run did not write is used only when it is ours alone.
void CheckLeftByUs(const std::optional<sys::Ownership>& ownership, const std::string& what) {
  if (const std::optional<std::string> why = DistrustOf(ownership))
    throw HostError(what + " " + *why +
                    (ownership && !ownership->OwnedByUs ? ": another user's file is never used"
                                                         : ": a file another user could have written or named is never used"));
}

class DiskInPlaceFiles final : public InPlaceFiles {
 public:
  DiskInPlaceFiles(const std::string& path, const InPlaceLock& lock)
      : name_(path), folder_(lock.Where().Folder), owned_(sys::Reopen(lock.Recording(), sys::Use::kPatch)) {
    // The claimed file itself, for writing: by its handle, never its name.
    if (!owned_.Valid()) ThrowSystemError("patch", path + " in place");
    file_ = owned_.Get();
    journalName_ = JournalNameOf(lock.Where().Name);
    draftName_ = journalName_ + kDraftSuffix;
    journal_ = lock.Where().FolderPath + journalName_;
    draft_ = journal_ + kDraftSuffix;
  }
  ~DiskInPlaceFiles() override {
    DiscardDraft();
    CloseJournal();
  }
  DiskInPlaceFiles(const DiskInPlaceFiles&) = delete;
  DiskInPlaceFiles& operator=(const DiskInPlaceFiles&) = delete;

  const std::string& Name() const override { return name_; }

  FileIdentity Identity() override { return IdentityOf(file_, name_); }

  void ReadAt(uint64_t offset, uint8_t* data, size_t size) override { ReadExactly(file_, name_, offset, data, size); }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    WriteAll(file_, name_, offset, data, size);
    // The flush that follows the writes then finds most of them on their
    // way. Asked for a stride of the file at a time (the bytes between the
    // spans are clean, and stay unwritten): one request per span of a change
    // in every packet costs more than the writing it starts. The writes go
    // in ascending offsets; one that goes back starts the stride anew.
    if (offset < backStart_) StartPendingWriteBack();
    if (backStart_ == backEnd_) backStart_ = offset;
    backEnd_ = std::max(backEnd_, offset + size);
    if (backEnd_ - backStart_ >= kWriteBackStride) StartPendingWriteBack();
  }

  void Flush() override {
    backStart_ = backEnd_ = 0;
    if (!sys::Flush(file_)) ThrowSystemError("write", name_);
  }

  void SetModificationTime(int64_t seconds, uint32_t nanoseconds) override {
    if (!sys::SetModificationTime(file_, seconds, nanoseconds)) ThrowSystemError("write", name_);
  }

  const std::string& JournalName() const override { return journal_; }

  bool JournalExists() override {
    const std::optional<sys::NameFacts> facts = sys::FactsIn(folder_, journalName_);
    if (!facts) ThrowSystemError("read", journal_);
    return facts->What != sys::Kind::kMissing;
  }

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
    const std::optional<sys::NameFacts> left = sys::FactsIn(folder_, draftName_);
    if (!left) ThrowSystemError("write", draft_);
    if (left->What != sys::Kind::kMissing)
      CheckLeftByUs(sys::OwnershipIn(folder_, draftName_), "the draft " + draft_ + " left by an earlier run");
    // An earlier run's draft was never trusted: the file was not touched before it was published.
    if (!sys::RemoveIn(folder_, draftName_, /*ifPresent=*/true)) ThrowSystemError("write", draft_);
    draftFile_ = sys::CreateInRemovedOnSignal(folder_, draftName_, sys::Use::kCreateHidden);
    if (draftFile_ == sys::kNoFile) ThrowSystemError("write", draft_);
  }

  void AppendDraft(const uint8_t* data, size_t size) override {
    WriteAll(draftFile_, draft_, std::nullopt, data, size);
  }

  void PublishDraft() override {
    if (!sys::Flush(draftFile_)) ThrowSystemError("write", draft_);
    const sys::File draft = draftFile_;
    draftFile_ = sys::kNoFile;
    const bool closed = sys::Close(draft);
    // A draft that cannot become the journal goes, as an unpublished one does.
    if (!closed || !sys::RenameIn(folder_, draftName_, journalName_)) {
      const std::string reason = sys::ErrorText();
      sys::RemoveIn(folder_, draftName_);
      sys::KeepOnSignal();
      throw HostError("cannot write " + (closed ? journal_ : draft_) + ": " + reason);
    }
    sys::KeepOnSignal();
    FlushFolder(folder_, journal_);
  }

  void DiscardDraft() noexcept override {
    if (draftFile_ == sys::kNoFile) return;
    sys::Close(draftFile_);
    draftFile_ = sys::kNoFile;
    sys::RemoveIn(folder_, draftName_);
    sys::KeepOnSignal();
  }

  void MarkJournalUndone(int64_t seconds, uint32_t nanoseconds) override {
    OpenJournal();
    if (!sys::SetModificationTime(journalFile_, seconds, nanoseconds) || !sys::Flush(journalFile_))
      ThrowSystemError("write", journal_);
  }

  void RemoveJournal() override {
    CloseJournal();
    if (!sys::RemoveIn(folder_, journalName_)) ThrowSystemError("remove", journal_);
    FlushFolder(folder_, journal_);
  }

 private:
  void StartPendingWriteBack() {
    if (backEnd_ > backStart_) sys::StartWriteBack(file_, backStart_, backEnd_ - backStart_);
    backStart_ = backEnd_ = 0;
  }

  static FileIdentity IdentityOf(sys::File file, const std::string& name) {
    const std::optional<FileIdentity> identity = sys::IdentityOf(file);
    if (!identity) ThrowSystemError("read", name);
    return *identity;
  }

  void OpenJournal() {
    if (journalFile_ != sys::kNoFile) return;
    journalFile_ = sys::OpenIn(folder_, journalName_, sys::Use::kReadOwnFile);
    if (journalFile_ == sys::kNoFile) {
      const std::string reason = sys::ErrorText();
      // Opened never through a link: one at the name is said to be a link, not a loop of them.
      const std::optional<sys::NameFacts> facts = sys::FactsIn(folder_, journalName_);
      if (facts && facts->Link)
        throw HostError("the undo journal " + journal_ + " is a symbolic link: a link at its name is never followed");
      throw HostError("cannot read " + journal_ + ": " + reason);
    }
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
  sys::File folder_;  // the lock's
  sys::Handle owned_;
  sys::File file_;    // owned_
  std::string journalName_;  // in folder_
  std::string draftName_;
  std::string journal_;      // for messages: the folder's path and the name
  std::string draft_;
  uint64_t backStart_ = 0;   // written bytes not yet asked to go to the disk: [start, end)
  uint64_t backEnd_ = 0;
  sys::File journalFile_ = sys::kNoFile;
  sys::File draftFile_ = sys::kNoFile;
};

}  // namespace

void RefuseInPlace(const std::string& path, const std::string& why) {
  throw HostError("cannot patch " + path + " in place: " + why + "; the file is left as it is");
}

std::string JournalNameOf(const std::string& name) { return HiddenName(name, kLongestSuffix) + kJournalSuffix; }

std::string ClaimNameOf(const std::string& name) { return JournalNameOf(name) + kClaimSuffix; }

std::string UndoJournalPath(const std::string& path) {
  const sys::Walk walk = sys::WalkTo(path, std::nullopt);
  if (walk.Result != sys::WalkResult::kReached) return HiddenNameBeside(path, kLongestSuffix) + kJournalSuffix;
  sys::Close(walk.At.Folder);
  return walk.At.FolderPath + JournalNameOf(walk.At.Name);
}

std::optional<LeftJournal> JournalLeftBeside(const std::string& path) {
  const sys::Walk walk = sys::WalkTo(path, std::nullopt);
  if (walk.Result != sys::WalkResult::kReached) return std::nullopt;
  // Another user's file of that name says nothing of this file.
  const std::optional<sys::Ownership> journal = sys::OwnershipIn(walk.At.Folder, JournalNameOf(walk.At.Name));
  const std::optional<sys::Ownership> file = sys::OwnershipIn(walk.At.Folder, walk.At.Name);
  sys::Close(walk.At.Folder);
  if (!journal || !journal->Regular || journal->Links != 1) return std::nullopt;
  if (journal->OwnedByUs) return LeftJournal{};
  if (file && journal->Owner == file->Owner) return LeftJournal{journal->Owner};
  return std::nullopt;
}

std::unique_ptr<InPlaceFiles> OpenInPlaceFiles(const std::string& path, const InPlaceLock& lock) {
  return std::make_unique<DiskInPlaceFiles>(path, lock);
}

}  // namespace ambrelt::host
