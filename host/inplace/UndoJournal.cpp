// Encoding, checking and replaying the undo journal.
#include "host/inplace/UndoJournal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/inplace/Crc32.h"
#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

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

// Visits records in file order with the file's bytes around them at hand,
// read a span at a time: records less than kWriteSpanGap apart share one
// read, and a span the visitor changed goes back with one write. So a change in every
// packet costs a few large calls, not one per byte.
// Edit: bool(const JournalRecord& record, uint8_t& byte), whether it changed
// the byte; called once per record, so it is inlined, not called through a
// std::function.
template <typename Edit>
class SpanEditor {
 public:
  // overwrite: every record's byte is set whatever the file holds, so a span
  // its records cover completely needs no read.
  // attempted, when given, counts the records of every span up to the one
  // being written, so that a failed write is undone whole.
  SpanEditor(InPlaceFiles& files, Edit edit, bool overwrite, uint64_t* attempted)
      : files_(files), edit_(edit), overwrite_(overwrite), attempted_(attempted) {
    span_.reserve(kWriteSpanLimit);
  }
  void Add(const JournalRecord& record) {
    if (!records_.empty() && (record.Offset - last_ > kWriteSpanGap || record.Offset + 1 - start_ > kWriteSpanLimit)) Finish();
    if (records_.empty()) start_ = record.Offset;
    last_ = record.Offset;
    records_.push_back(record);
  }
  // Edits the pending span.
  void Finish() {
    const size_t held = records_.size();
    if (held == 0) return;
    const size_t length = static_cast<size_t>(last_ + 1 - start_);
    span_.resize(length);
    // Offsets are strictly ascending, so as many records as bytes cover the span.
    if (!(overwrite_ && held == length)) files_.ReadAt(start_, span_.data(), length);
    bool changed = false;
    for (const JournalRecord& record : records_) changed = edit_(record, span_[record.Offset - start_]) || changed;
    reached_ += held;
    if (attempted_) *attempted_ = reached_;
    if (changed) files_.WriteAt(start_, span_.data(), length);
    records_.clear();
  }

 private:
  InPlaceFiles& files_;
  Edit edit_;
  bool overwrite_;
  uint64_t* attempted_;
  uint64_t reached_ = 0;
  std::vector<JournalRecord> records_;
  std::vector<uint8_t> span_;
  uint64_t start_ = 0;
  uint64_t last_ = 0;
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
    // Room for a block of records after the header, and for the trailer's count after them.
    block_.resize(kJournalHeaderSize + kJournalBlockRecords * kJournalRecordSize + kJournalTrailerSize);
    EncodeHeader(identity_, block_.data());
    used_ = kJournalHeaderSize;
  }
  // A change in every packet makes millions of records: each is encoded in place, with no reallocation.
  uint8_t* at = block_.data() + used_;
  Put64(at, record.Offset);
  at[8] = record.Old;
  at[9] = record.New;
  used_ += kJournalRecordSize;
  ++count_;
  if (used_ >= kJournalBlockRecords * kJournalRecordSize) WriteBlock();
}

void JournalWriter::WriteBlock() {
  crc_ = Crc32(crc_, block_.data(), used_);
  files_.AppendDraft(block_.data(), used_);
  used_ = 0;
}

void JournalWriter::Publish() {
  Put64(block_.data() + used_, count_);
  used_ += 8;
  WriteBlock();
  uint8_t trailer[4];
  Put32(trailer, crc_);
  files_.AppendDraft(trailer, sizeof trailer);
  files_.PublishDraft();
}

JournalContents ReadJournalFrame(InPlaceFiles& files) {
  const uint64_t size = files.JournalSize();
  constexpr uint64_t kFrame = kJournalHeaderSize + kJournalTrailerSize;
  if (size < kFrame + kJournalRecordSize) Damaged(files, "too short");
  if ((size - kFrame) % kJournalRecordSize != 0) Damaged(files, "cut short");
  JournalContents contents;
  contents.Count = (size - kFrame) / kJournalRecordSize;

  uint8_t header[kJournalHeaderSize];
  files.ReadJournal(0, header, sizeof header);
  if (!DecodeHeader(header, contents.Identity)) Damaged(files, "not an undo journal of this program");
  // One record per changed byte, at most one per byte of the file: a journal
  // that claims more is refused before any record is read.
  if (contents.Count > contents.Identity.Size) Damaged(files, "more records than its file has bytes");
  uint8_t count[8];
  files.ReadJournal(size - kJournalTrailerSize, count, sizeof count);
  if (Get64(count) != contents.Count) Damaged(files, "wrong record count");
  return contents;
}

bool CheckJournalRecords(InPlaceFiles& files, const JournalContents& contents, bool againstFile) {
  uint8_t header[kJournalHeaderSize];
  files.ReadJournal(0, header, sizeof header);
  uint32_t crc = Crc32(0, header, sizeof header);
  uint64_t next = 0;  // the lowest offset the next record may have
  bool ordered = true;
  bool holds = true;
  // The file's bytes are read in the same pass, one span at a time, as far as the records are in order.
  const auto check = [&](const JournalRecord& record, uint8_t& byte) {
    holds = holds && (byte == record.Old || byte == record.New);
    return false;
  };
  SpanEditor<decltype(check)> file(files, check, /*overwrite=*/false, nullptr);
  ReadRecords(files, contents.Count, &crc, [&](std::span<const JournalRecord> records) {
    for (const JournalRecord& record : records) {
      ordered = ordered && record.Offset >= next && record.Offset < contents.Identity.Size && record.Old != record.New;
      next = record.Offset + 1;
      if (againstFile && ordered) file.Add(record);
    }
  });
  if (againstFile && ordered) file.Finish();
  uint8_t trailer[kJournalTrailerSize];
  files.ReadJournal(files.JournalSize() - kJournalTrailerSize, trailer, sizeof trailer);
  crc = Crc32(crc, trailer, 8);
  if (Get32(trailer + 8) != crc) Damaged(files, "wrong checksum");
  if (!ordered) Damaged(files, "records out of order or beyond the file");
  return holds;
}

JournalContents CheckJournal(InPlaceFiles& files) {
  const JournalContents contents = ReadJournalFrame(files);
  CheckJournalRecords(files, contents, /*againstFile=*/false);
  return contents;
}

void ForEachJournalBlock(InPlaceFiles& files, uint64_t count,
                         const std::function<void(std::span<const JournalRecord>)>& visit) {
  ReadRecords(files, count, nullptr, visit);
}

namespace {

template <typename Edit>
void EditRecords(InPlaceFiles& files, uint64_t count, const Edit& edit, bool overwrite,
                 uint64_t* attempted = nullptr) {
  SpanEditor<Edit> editor(files, edit, overwrite, attempted);
  ForEachJournalBlock(files, count, [&](std::span<const JournalRecord> records) {
    for (const JournalRecord& record : records) editor.Add(record);
  });
  editor.Finish();
}

}  // namespace

void WriteNewBytes(InPlaceFiles& files, uint64_t count, uint64_t* attempted) {
  const auto setNew = [](const JournalRecord& record, uint8_t& byte) {
    byte = record.New;
    return true;
  };
  EditRecords(files, count, setNew, /*overwrite=*/true, attempted);
}

uint64_t RestoreOldBytes(InPlaceFiles& files, uint64_t count) {
  uint64_t restored = 0;
  const auto putBackOld = [&](const JournalRecord& record, uint8_t& byte) {
    if (byte == record.Old) return false;
    byte = record.Old;
    ++restored;
    return true;
  };
  EditRecords(files, count, putBackOld, /*overwrite=*/false);
  return restored;
}


}  // namespace ambrelt::host
