// Finding the changed bytes by comparison with the bytes read, and the order
// of journal, writes, flush and removal that keeps the file whole.
#include "host/inplace/InPlacePatch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "host/os/FileSystem.h"
#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

// Bytes compared at once: a chunk, then the words of a chunk that differs.
constexpr size_t kWord = sizeof(uint64_t);
constexpr size_t kCompareWords = 8;
constexpr size_t kCompareChunk = kCompareWords * kWord;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The first byte (in memory order) of a word's bytes that differ: bits set in differs.
size_t FirstDifferingByte(uint64_t differs) {
  return static_cast<size_t>(kLittleEndian ? std::countr_zero(differs) : std::countl_zero(differs)) / 8;
}

// How long after its journal's publication an interrupted run's last write
// can be taken for its own; with the coarsest file times (two seconds).
constexpr int64_t kWriteStepSeconds = 2;

// Whether the file's time is the interrupted run's: unchanged since before
// it, or from its writes, which begin at the journal's publication. Written
// later, it was edited since, and the undo leaves the time as it finds it so
// that a backup comparing times sees that edit.
bool AsLeftByInterruptedRun(const FileIdentity& now, const FileIdentity& before, const FileIdentity& journal) {
  if (SameModificationTime(now, before)) return true;
  return now.ModifiedSeconds >= journal.ModifiedSeconds - kWriteStepSeconds &&
         now.ModifiedSeconds <= journal.ModifiedSeconds + kWriteStepSeconds;
}

[[noreturn]] void Refuse(InPlaceFiles& files, const std::string& why) { RefuseInPlace(files.Name(), why); }

}  // namespace

InPlacePatch::~InPlacePatch() {
  if (!committed_) files_.DiscardDraft();
}

ByteSource& InPlacePatch::Watch(ByteSource& input) {
  watched_.Input = &input;
  return watched_;
}

size_t InPlacePatch::WatchedSource::Read(uint8_t* buffer, size_t size) {
  const size_t got = Input->Read(buffer, size);
  owner_.read_.insert(owner_.read_.end(), buffer, buffer + got);
  return got;
}

void InPlacePatch::Write(const uint8_t* data, size_t size) {
  try {
    Compare(data, size);
  } catch (const HostError& failure) {
    // Only the draft is written while the stream runs.
    throw HostError(std::string(failure.what()) + "; the file is left as it is");
  }
}

void InPlacePatch::Compare(const uint8_t* data, size_t size) {
  // The packet loop writes back exactly the bytes it read, in order.
  if (size > read_.size()) throw std::logic_error("the stream wrote bytes it never read");
  const uint8_t* old = read_.data();
  size_t at = 0;
  // A chunk at a time, its words' differences gathered without a call or a
  // branch (the compiler makes vector code of it); a chunk that differs a
  // word at a time, each word naming its changed bytes by its bits. Even a
  // change in every packet leaves most chunks as they were.
  for (; at + kCompareChunk <= size; at += kCompareChunk) {
    uint64_t differs[kCompareWords];
    uint64_t any = 0;
    for (size_t i = 0; i < kCompareWords; ++i) {
      uint64_t before = 0;
      uint64_t after = 0;
      std::memcpy(&before, old + at + i * kWord, kWord);
      std::memcpy(&after, data + at + i * kWord, kWord);
      differs[i] = before ^ after;
      any |= differs[i];
    }
    if (any == 0) continue;
    for (size_t i = 0; i < kCompareWords; ++i) {
      const size_t word = at + i * kWord;
      for (uint64_t left = differs[i]; left != 0;) {
        const size_t byte = FirstDifferingByte(left);
        journal_.Add({written_ + word + byte, old[word + byte], data[word + byte]});
        left &= ~(uint64_t{0xFF} << (8 * (kLittleEndian ? byte : kWord - 1 - byte)));
      }
    }
  }
  for (; at < size; ++at)
    if (old[at] != data[at]) journal_.Add({written_ + at, old[at], data[at]});
  written_ += size;
  read_.erase(read_.begin(), read_.begin() + static_cast<ptrdiff_t>(size));
}

void InPlacePatch::Commit() {
  if (!read_.empty()) throw std::logic_error("the stream did not write back every byte it read");
  // An ending signal waits until the journal is gone again: it lands before
  // the journal exists (nothing written) or after its removal (all written),
  // never among the writes.
  const sys::EndingSignalsHeld held;
  if (journal_.Count() > 0) {
    try {
      journal_.Publish();
    } catch (const HostError& failure) {
      throw HostError(std::string(failure.what()) + "; the file is left as it is");
    }
  }
  committed_ = true;
  if (journal_.Count() == 0) return;
  uint64_t attempted = 0;
  try {
    WriteNewBytes(files_, journal_.Count(), &attempted);
    files_.Flush();
  } catch (const HostError& failure) {
    RollBack(attempted, failure.what());
  }
  files_.RemoveJournal();
}

void InPlacePatch::RollBack(uint64_t attempted, const std::string& failure) {
  try {
    RestoreOldBytes(files_, attempted);
    const FileIdentity& before = journal_.Identity();
    files_.SetModificationTime(before.ModifiedSeconds, before.ModifiedNanoseconds);
    files_.Flush();
    files_.RemoveJournal();
  } catch (const HostError&) {
    throw HostError(failure + "; the next --in-place run puts the old bytes back from " + files_.JournalName());
  }
  throw HostError(failure);
}

std::optional<uint64_t> UndoInterruptedRun(InPlaceFiles& files) {
  if (!files.JournalExists()) return std::nullopt;
  JournalContents journal;
  bool holds = false;
  const FileIdentity now = files.Identity();
  try {
    journal = ReadJournalFrame(files);
    const FileIdentity& then = journal.Identity;
    if (!SameFile(now, then) || now.Size != then.Size)
      Refuse(files, "the undo journal " + files.JournalName() + " was written for another file");
    // The interrupted run's writes change the modification time, so the bytes
    // themselves tell: each is still the old one or already the new one.
    holds = CheckJournalRecords(files, journal, /*againstFile=*/true);
  } catch (const HostError& damaged) {
    Refuse(files, damaged.what());
  }
  if (!holds) Refuse(files, "it changed after the undo journal " + files.JournalName() + " was written");
  // An undo that was itself interrupted after it chose to put the time back
  // marked the journal with the file's recorded time; its writes moved the
  // file's time since.
  const FileIdentity journalIdentity = files.JournalIdentity();
  const bool marked = SameModificationTime(journalIdentity, journal.Identity);
  const bool asLeft = marked || AsLeftByInterruptedRun(now, journal.Identity, journalIdentity);
  if (asLeft && !marked) files.MarkJournalUndone(journal.Identity.ModifiedSeconds, journal.Identity.ModifiedNanoseconds);
  const uint64_t restored = RestoreOldBytes(files, journal.Count);
  if (asLeft) files.SetModificationTime(journal.Identity.ModifiedSeconds, journal.Identity.ModifiedNanoseconds);
  files.Flush();
  files.RemoveJournal();
  return restored;
}

}  // namespace ambrelt::host
