// --in-place by changed bytes: the stream is compared with what was read,
// each changed byte goes into the undo journal, and only once the journal is
// on disk do the changed bytes go into the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/os/ByteStreams.h"
#include "host/inplace/InPlaceFiles.h"
#include "host/inplace/UndoJournal.h"

namespace ambrelt::host {

// Receives the stream the packet loop writes; Commit changes the file.
class InPlacePatch final : public OutputSink {
 public:
  explicit InPlacePatch(InPlaceFiles& files) : files_(files), journal_(files), watched_(*this) {}
  ~InPlacePatch() override;  // without Commit: the file was not touched, the draft goes
  InPlacePatch(const InPlacePatch&) = delete;
  InPlacePatch& operator=(const InPlacePatch&) = delete;

  // input as the packet loop must read it: what it reads is kept until it
  // comes back through Write. Valid as long as this object.
  ByteSource& Watch(ByteSource& input);
  // The bytes read at the same place, patched or not; throws HostError
  // when the draft journal cannot be written.
  void Write(const uint8_t* data, size_t size) override;
  // Publishes the journal, writes the changed bytes, flushes, removes the
  // journal. A failed write puts the old bytes back when it can; when it
  // cannot, the journal stays for the next run. Nothing changed: nothing written.
  void Commit() override;
  uint64_t ChangedBytes() const { return journal_.Count(); }

 private:
  class WatchedSource final : public ByteSource {
   public:
    explicit WatchedSource(InPlacePatch& owner) : owner_(owner) {}
    size_t Read(uint8_t* buffer, size_t size) override;
    ByteSource* Input = nullptr;

   private:
    InPlacePatch& owner_;
  };

  // Write's work: the changed bytes of the block into the journal's draft.
  void Compare(const uint8_t* data, size_t size);
  // Puts back the old bytes of the first attempted records after failure, then throws.
  [[noreturn]] void RollBack(uint64_t attempted, const std::string& failure);

  InPlaceFiles& files_;
  JournalWriter journal_;
  WatchedSource watched_;
  std::vector<uint8_t> read_;  // read, not yet written back: at most the packet loop's buffer
  uint64_t written_ = 0;       // the file offset of read_'s first byte
  bool committed_ = false;
};

// Puts back the old bytes recorded by a run that was interrupted, after
// checking that the journal is whole and belongs to this file in its
// original or partly patched state. Returns the number of bytes put back,
// none without a journal. Throws HostError and leaves the file as it is when
// the journal is refused.
std::optional<uint64_t> UndoInterruptedRun(InPlaceFiles& files);

}  // namespace ambrelt::host
