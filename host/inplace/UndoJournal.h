// The undo journal of an in-place patch: its layout, the writer that keeps
// memory bounded by writing records in blocks, the check that a journal is
// whole, and the bytes it puts back into the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/inplace/InPlaceFiles.h"

namespace ambrelt::host {

// One changed byte of the recording.
struct JournalRecord {
  uint64_t Offset;  // from the start of the file
  uint8_t Old;
  uint8_t New;
  bool operator==(const JournalRecord&) const = default;
};

// Layout, all numbers little-endian: header, records in ascending offsets, trailer.
constexpr char kJournalMagic[8] = {'A', 'M', 'B', 'U', 'N', 'D', 'O', '1'};
// magic 8, size 8, modified seconds 8, nanoseconds 4, zero 4, device 8, file id 8
constexpr size_t kJournalHeaderSize = 48;
// offset 8, old byte 1, new byte 1
constexpr size_t kJournalRecordSize = 10;
// record count 8, CRC-32 of every byte before it 4
constexpr size_t kJournalTrailerSize = 12;
// Records held in memory before they go to the disk.
constexpr size_t kJournalBlockRecords = 4096;
// Changed bytes less than a gap apart are written with one call, the bytes
// between them read from the file: one call costs more than writing a page
// again. A span is at most the limit long.
constexpr uint64_t kWriteSpanGap = 4096;
constexpr uint64_t kWriteSpanLimit = 256 * 1024;

// Collects the changes of a run into the journal's draft; the draft is
// created with the first change, so a run without changes writes nothing.
class JournalWriter {
 public:
  explicit JournalWriter(InPlaceFiles& files) : files_(files) {}

  // Offsets strictly ascending.
  void Add(const JournalRecord& record);
  uint64_t Count() const { return count_; }
  // The identity recorded in the header: the file before any change.
  const FileIdentity& Identity() const { return identity_; }
  // Writes the rest of the records and the trailer and publishes the journal. Needs Count() > 0.
  void Publish();

 private:
  void WriteBlock();

  InPlaceFiles& files_;
  FileIdentity identity_;
  std::vector<uint8_t> block_;  // encoded records not yet written, the header before the first
  size_t used_ = 0;             // bytes of block_ in use
  uint64_t count_ = 0;
  uint32_t crc_ = 0;
};

struct JournalContents {
  FileIdentity Identity;
  uint64_t Count = 0;
};

// Reads the whole journal and checks its layout, checksum and offsets.
// Throws HostError("... is damaged (why)") when any is wrong.
JournalContents CheckJournal(InPlaceFiles& files);
// CheckJournal in two steps: first what its size, header and trailer say
// (cheap, whatever the journal's size), then every record.
JournalContents ReadJournalFrame(InPlaceFiles& files);
// againstFile: the file's bytes are read in the same pass; returns whether
// it holds the old or the new byte of each record (true without againstFile).
bool CheckJournalRecords(InPlaceFiles& files, const JournalContents& contents, bool againstFile);

// The records of a checked journal, a block at a time, in file order.
void ForEachJournalBlock(InPlaceFiles& files, uint64_t count,
                         const std::function<void(std::span<const JournalRecord>)>& visit);

// Writes the new byte of the first count records into the file, nearby
// bytes with one write. attempted, when given, follows how many records it has
// reached, so that a failure can be undone up to there.
void WriteNewBytes(InPlaceFiles& files, uint64_t count, uint64_t* attempted = nullptr);
// Puts the old byte of the first count records back wherever the file holds
// another (it reads each first): nothing is written where nothing changed.
// Returns the number of bytes put back.
uint64_t RestoreOldBytes(InPlaceFiles& files, uint64_t count);

}  // namespace ambrelt::host
