// Encoding, checking and replaying the undo journal.
#include "host/inplace/UndoJournal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/inplace/Crc32.h"
#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

constexpr size_t kRunLimit = 4096;  // adjacent changed bytes written with one call

void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t Get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
uint32_t Get32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void EncodeHeader(const FileIdentity& identity, uint8_t* at) {
  std::memcpy(at, kJournalMagic, sizeof kJournalMagic);
  Put64(at + 8, identity.Size);
  Put64(at + 16, static_cast<uint64_t>(identity.ModifiedSeconds));
  Put32(at + 24, identity.ModifiedNanoseconds);
  Put32(at + 28, 0);
  Put64(at + 32, identity.Device);
  Put64(at + 40, identity.FileId);
}

bool DecodeHeader(const uint8_t* at, FileIdentity& identity) {
  if (std::memcmp(at, kJournalMagic, sizeof kJournalMagic) != 0 || Get32(at + 28) != 0) return false;
  identity.Size = Get64(at + 8);
  identity.ModifiedSeconds = static_cast<int64_t>(Get64(at + 16));
  identity.ModifiedNanoseconds = Get32(at + 24);
  identity.Device = Get64(at + 32);
  identity.FileId = Get64(at + 40);
  return true;
}

// Gathers bytes at ascending offsets and writes each run of adjacent ones with one call.
class RunWriter {
 public:
  explicit RunWriter(InPlaceFiles& files) : files_(files) { run_.reserve(kRunLimit); }
  void Add(uint64_t offset, uint8_t byte) {
    if (run_.size() == kRunLimit || offset != start_ + run_.size()) Finish();
    if (run_.empty()) start_ = offset;
    run_.push_back(byte);
  }
  void Finish() {
    if (!run_.empty()) files_.WriteAt(start_, run_.data(), run_.size());
    run_.clear();
  }

 private:
  InPlaceFiles& files_;
  std::vector<uint8_t> run_;
  uint64_t start_ = 0;
};

JournalRecord DecodeRecord(const uint8_t* at) { return {Get64(at), at[8], at[9]}; }

[[noreturn]] void Damaged(InPlaceFiles& files, const std::string& why) {
  throw HostError("the undo journal " + files.JournalName() + " is damaged (" + why + ")");
}

// Reads the records from the journal in blocks; crc, when given, runs over their bytes.
void ReadRecords(InPlaceFiles& files, uint64_t count, uint32_t* crc,
                 const std::function<void(std::span<const JournalRecord>)>& visit) {
  std::vector<uint8_t> bytes(kJournalBlockRecords * kJournalRecordSize);
  std::vector<JournalRecord> records(kJournalBlockRecords);
  for (uint64_t done = 0; done < count;) {
    const size_t now = static_cast<size_t>(std::min<uint64_t>(count - done, kJournalBlockRecords));
    files.ReadJournal(kJournalHeaderSize + done * kJournalRecordSize, bytes.data(), now * kJournalRecordSize);
    if (crc) *crc = Crc32(*crc, bytes.data(), now * kJournalRecordSize);
    for (size_t i = 0; i < now; ++i) records[i] = DecodeRecord(bytes.data() + i * kJournalRecordSize);
    visit(std::span<const JournalRecord>(records.data(), now));
    done += now;
  }
}

}  // namespace

void JournalWriter::Add(const JournalRecord& record) {
  if (count_ == 0) {
    identity_ = files_.Identity();
    files_.StartDraft();
    block_.reserve(kJournalBlockRecords * kJournalRecordSize);
    block_.resize(kJournalHeaderSize);
    EncodeHeader(identity_, block_.data());
  }
  const size_t at = block_.size();
  block_.resize(at + kJournalRecordSize);
  Put64(block_.data() + at, record.Offset);
  block_[at + 8] = record.Old;
  block_[at + 9] = record.New;
  ++count_;
  if (block_.size() >= kJournalBlockRecords * kJournalRecordSize) WriteBlock();
}

void JournalWriter::WriteBlock() {
  crc_ = Crc32(crc_, block_.data(), block_.size());
  files_.AppendDraft(block_.data(), block_.size());
  block_.clear();
}

void JournalWriter::Publish() {
  uint8_t trailer[kJournalTrailerSize];
  Put64(trailer, count_);
  block_.insert(block_.end(), trailer, trailer + 8);
  WriteBlock();
  Put32(trailer + 8, crc_);
  files_.AppendDraft(trailer + 8, 4);
  files_.PublishDraft();
}

JournalContents CheckJournal(InPlaceFiles& files) {
  const uint64_t size = files.JournalSize();
  constexpr uint64_t kFrame = kJournalHeaderSize + kJournalTrailerSize;
  if (size < kFrame + kJournalRecordSize) Damaged(files, "too short");
  if ((size - kFrame) % kJournalRecordSize != 0) Damaged(files, "cut short");
  JournalContents contents;
  contents.Count = (size - kFrame) / kJournalRecordSize;

  uint8_t header[kJournalHeaderSize];
  files.ReadJournal(0, header, sizeof header);
  if (!DecodeHeader(header, contents.Identity)) Damaged(files, "not an undo journal of this program");
  uint32_t crc = Crc32(0, header, sizeof header);
  uint64_t next = 0;  // the lowest offset the next record may have
  bool ordered = true;
  ReadRecords(files, contents.Count, &crc, [&](std::span<const JournalRecord> records) {
    for (const JournalRecord& record : records) {
      ordered = ordered && record.Offset >= next && record.Offset < contents.Identity.Size && record.Old != record.New;
      next = record.Offset + 1;
    }
  });
  uint8_t trailer[kJournalTrailerSize];
  files.ReadJournal(size - kJournalTrailerSize, trailer, sizeof trailer);
  crc = Crc32(crc, trailer, 8);
  if (Get32(trailer + 8) != crc) Damaged(files, "wrong checksum");
  if (Get64(trailer) != contents.Count) Damaged(files, "wrong record count");
  if (!ordered) Damaged(files, "records out of order or beyond the file");
  return contents;
}

void ForEachJournalBlock(InPlaceFiles& files, uint64_t count,
                         const std::function<void(std::span<const JournalRecord>)>& visit) {
  ReadRecords(files, count, nullptr, visit);
}

void WriteNewBytes(InPlaceFiles& files, uint64_t count, uint64_t* attempted) {
  RunWriter writer(files);
  uint64_t reached = 0;
  ForEachJournalBlock(files, count, [&](std::span<const JournalRecord> records) {
    for (const JournalRecord& record : records) {
      if (attempted) *attempted = ++reached;
      writer.Add(record.Offset, record.New);
    }
  });
  writer.Finish();
}

uint64_t RestoreOldBytes(InPlaceFiles& files, uint64_t count) {
  RunWriter writer(files);
  uint64_t restored = 0;
  ForEachJournalBlock(files, count, [&](std::span<const JournalRecord> records) {
    for (const JournalRecord& record : records) {
      uint8_t now = 0;
      files.ReadAt(record.Offset, &now, 1);
      if (now == record.Old) continue;
      writer.Add(record.Offset, record.Old);
      ++restored;
    }
  });
  writer.Finish();
  return restored;
}

}  // namespace ambrelt::host
