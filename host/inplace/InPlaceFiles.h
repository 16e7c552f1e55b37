// The recording patched in place and the undo journal beside it: what the
// in-place patch needs of the operating system. OpenInPlaceFiles gives the
// files on disk, over each port's FileSystem.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/os/FileIdentity.h"
#include "host/inplace/InPlaceLock.h"

namespace ambrelt::host {

// Every call throws HostError naming the file when the system refuses.
class InPlaceFiles {
 public:
  virtual ~InPlaceFiles() = default;

  // The recording, open for reading and writing.
  virtual const std::string& Name() const = 0;
  virtual FileIdentity Identity() = 0;
  // Exactly size bytes at offset.
  virtual void ReadAt(uint64_t offset, uint8_t* data, size_t size) = 0;
  virtual void WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
  // The written bytes and the modification time reach the disk.
  virtual void Flush() = 0;
  virtual void SetModificationTime(int64_t seconds, uint32_t nanoseconds) = 0;

  // The journal: written under a draft name first, so that a journal that
  // exists is always complete.
  virtual const std::string& JournalName() const = 0;
  virtual bool JournalExists() = 0;
  virtual uint64_t JournalSize() = 0;
  // The journal's own identity: its modification time is when it was published.
  virtual FileIdentity JournalIdentity() = 0;
  // Exactly size bytes at offset of the journal.
  virtual void ReadJournal(uint64_t offset, uint8_t* data, size_t size) = 0;
  // A new, empty draft; a draft left by an earlier run is replaced.
  virtual void StartDraft() = 0;
  virtual void AppendDraft(const uint8_t* data, size_t size) = 0;
  // The draft reaches the disk, becomes the journal, and the journal's
  // name reaches the disk too.
  virtual void PublishDraft() = 0;
  // Removes an unpublished draft; never throws.
  virtual void DiscardDraft() noexcept = 0;
  // Marks the journal as one whose undo puts the file's time back: its own
  // time becomes the file's recorded one, on disk before the undo's writes,
  // so that a run that finds the undo interrupted still puts the time back.
  virtual void MarkJournalUndone(int64_t seconds, uint32_t nanoseconds) = 0;
  // The journal goes, and its removal reaches the disk.
  virtual void RemoveJournal() = 0;
};

// The hidden journal beside the file path names, through any symbolic links:
// ".NAME.ambrelt-undo", so every name of one file finds one journal. Its draft
// adds ".new", the claim ".lock"; a name too long for those is shortened
// (".START~HASH.ambrelt-undo"). The path is walked as a write walks it; for
// what a run that does not patch says (a warning), never for writing.
std::string UndoJournalPath(const std::string& path);
// The journal's and the claim's names beside the name of a file in its folder.
std::string JournalNameOf(const std::string& name);
std::string ClaimNameOf(const std::string& name);
// Throws HostError "cannot patch PATH in place: WHY; the file is left as it is":
// every refusal that leaves the recording untouched says so the same way.
[[noreturn]] void RefuseInPlace(const std::string& path, const std::string& why);
// A journal that a run on the file could have left, beside it: of the
// running user or of the file's owner, a regular file with one name.
struct LeftJournal {
  std::string Owner;  // the user whose run left it; empty: the running user
};
std::optional<LeftJournal> JournalLeftBeside(const std::string& path);
// The recording the lock holds (opened there, for reading and writing), named
// path in messages, and its journal in the same folder: created, renamed and
// removed by name in that folder handle, and judged by what it opens. The
// journal and a draft left beside it are used only when the running user owns
// them, no one else may write them and they have one name: else reading them
// throws HostError saying whose they are. The lock outlives the files.
std::unique_ptr<InPlaceFiles> OpenInPlaceFiles(const std::string& path, const InPlaceLock& lock);

}  // namespace ambrelt::host
