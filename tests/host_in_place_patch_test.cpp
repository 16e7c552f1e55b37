// Patching in place by changed bytes, over a file and journal kept in memory
// that can fail or "crash" at any step: the file ends as the original or as
// the patched one, never a mix, and the journal is refused when it does not
// belong to the file.
#include "host/inplace/InPlacePatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "host/inplace/Crc32.h"
#include "host/os/HostError.h"
#include "host/play/PacketLoop.h"
#include "host/inplace/UndoJournal.h"
#include "packet/TsPacket.h"
#include "support/MemoryStreams.h"

namespace ambrelt::host {
namespace {

using testing::Bytes;
using testing::MemorySink;
using testing::MemorySource;

constexpr uint16_t kRoutedPid = 100;
constexpr int64_t kOriginalSeconds = 1000;

constexpr size_t kFirstSetByte = 8;
constexpr size_t kSetBytes = 12;

// Sets twelve adjacent bytes of three packets in four, as the plug-in sets
// its fields: a second run over the result changes nothing.
bool AMBRELT_WINAPI SetBytes(uint8_t* packet) {
  if (packet[7] % 4 == 0) return true;
  for (size_t i = 0; i < kSetBytes; ++i) packet[kFirstSetByte + i] = static_cast<uint8_t>(0xF0 + i);
  return true;
}

// SetBytes in runs of eight packets, one run in 32 (the low bits of byte 3
// count the packets down): clusters of changes, each written with one call,
// farther apart than the host writes together.
bool AMBRELT_WINAPI SetBytesInClusters(uint8_t* packet) { return (packet[3] & 0x1F) >= 8 || SetBytes(packet); }

bool AMBRELT_WINAPI ChangeNothing(uint8_t*) { return true; }

Bytes Recording(size_t packets) {
  Bytes bytes(packets * kPacketSize);
  for (size_t p = 0; p < packets; ++p) {
    uint8_t* packet = bytes.data() + p * kPacketSize;
    packet[0] = kSyncByte;
    packet[1] = kRoutedPid >> 8;
    packet[2] = kRoutedPid & 0xFF;
    for (size_t i = 3; i < kPacketSize; ++i) packet[i] = static_cast<uint8_t>(p * 31 + i);
  }
  return bytes;
}

// Thrown by MemoryFiles at the step chosen to never happen; not a HostError,
// so nothing in the host mistakes it for a failure it can handle.
struct Crash {};

// What is on the disk: the recording, its identity, the journal and a draft.
struct Disk {
  Bytes File;
  FileIdentity Identity;
  std::optional<Bytes> Journal;
  std::optional<Bytes> Draft;
  FileIdentity JournalIdentity{};  // its time: when it was published
};

Disk FreshDisk(const Bytes& file) {
  return {file, {file.size(), kOriginalSeconds, 5, 7, 42}, std::nullopt, std::nullopt, {}};
}

// The recording and journal in memory. Current is what the process sees;
// Durable what surely survives a power loss (the file as of its last flush,
// the journal as of its last publication or removal).
class MemoryFiles final : public InPlaceFiles {
 public:
  explicit MemoryFiles(Disk disk) : Current(disk), Durable(disk) {}

  const std::string& Name() const override { return name_; }
  FileIdentity Identity() override { return Current.Identity; }
  void ReadAt(uint64_t offset, uint8_t* data, size_t size) override {
    ASSERT_LE(offset + size, Current.File.size());
    std::copy_n(Current.File.begin() + static_cast<ptrdiff_t>(offset), size, data);
  }
  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    Step();
    if (FailWriteAt && Writes == *FailWriteAt) {
      FailWriteAt.reset();
      throw HostError("cannot write the recording: No space left");
    }
    if (FailWritesFrom && Writes >= *FailWritesFrom) throw HostError("cannot write the recording: I/O error");
    ++Writes;
    WrittenBytes += size;
    std::copy_n(data, size, Current.File.begin() + static_cast<ptrdiff_t>(offset));
    unflushed_.push_back({offset, Bytes(data, data + size)});
    // Every write moves the modification time, a little: a run's writes are quick.
    Current.Identity.ModifiedSeconds = kRunSeconds;
    Current.Identity.ModifiedNanoseconds = ++clock_;
  }
  void Flush() override {
    Step();
    unflushed_.clear();
    Durable.File = Current.File;
    Durable.Identity = Current.Identity;
  }
  void SetModificationTime(int64_t seconds, uint32_t nanoseconds) override {
    Step();
    Current.Identity.ModifiedSeconds = seconds;
    Current.Identity.ModifiedNanoseconds = nanoseconds;
  }

  const std::string& JournalName() const override { return journalName_; }
  bool JournalExists() override { return Current.Journal.has_value(); }
  uint64_t JournalSize() override { return Current.Journal->size(); }
  FileIdentity JournalIdentity() override {
    FileIdentity identity = Current.JournalIdentity;
    identity.Size = Current.Journal->size();
    return identity;
  }
  void ReadJournal(uint64_t offset, uint8_t* data, size_t size) override {
    if (offset + size > Current.Journal->size()) throw HostError("cannot read the journal: it ends early");
    JournalBytesRead += size;
    std::copy_n(Current.Journal->begin() + static_cast<ptrdiff_t>(offset), size, data);
  }
  void StartDraft() override {
    Step();
    ++DraftsStarted;
    Current.Draft = Bytes();
  }
  void AppendDraft(const uint8_t* data, size_t size) override {
    Step();
    Appends.push_back(size);
    Current.Draft->insert(Current.Draft->end(), data, data + size);
  }
  void PublishDraft() override {
    Step();
    Current.Journal = std::move(Current.Draft);
    Current.Draft.reset();
    Current.JournalIdentity = {0, kRunSeconds, ++clock_, 7, 43};
    Durable.Journal = Current.Journal;
    Durable.JournalIdentity = Current.JournalIdentity;
  }
  void DiscardDraft() noexcept override {
    if (!crashed_) Current.Draft.reset();
  }
  void MarkJournalUndone(int64_t seconds, uint32_t nanoseconds) override {
    Step();
    Current.JournalIdentity.ModifiedSeconds = Durable.JournalIdentity.ModifiedSeconds = seconds;
    Current.JournalIdentity.ModifiedNanoseconds = Durable.JournalIdentity.ModifiedNanoseconds = nanoseconds;
  }
  void RemoveJournal() override {
    Step();
    Current.Journal.reset();
    Durable.Journal.reset();
  }

  // What a power loss leaves: the flushed state, and of the writes since
  // the last flush every other one, as the system may have written some.
  Disk AfterPowerLoss() const {
    Disk disk = Durable;
    for (size_t i = 0; i < unflushed_.size(); i += 2)
      std::copy(unflushed_[i].second.begin(), unflushed_[i].second.end(),
                disk.File.begin() + static_cast<ptrdiff_t>(unflushed_[i].first));
    return disk;
  }

  Disk Current;
  Disk Durable;
  int64_t CrashAt = -1;  // the step (0-based) that never happens, and none after it
  int64_t Steps = 0;     // steps that change or flush something
  std::optional<size_t> FailWriteAt;     // that write fails, once
  std::optional<size_t> FailWritesFrom;  // every write from that one on fails
  size_t Writes = 0;
  uint64_t WrittenBytes = 0;
  size_t DraftsStarted = 0;
  uint64_t JournalBytesRead = 0;
  std::vector<size_t> Appends;  // sizes handed to AppendDraft, in order

 private:
  void Step() {
    if (crashed_ || Steps == CrashAt) {
      crashed_ = true;
      throw Crash{};
    }
    ++Steps;
  }

  std::string name_ = "recording.ts";
  std::string journalName_ = ".recording.ts.ambrelt-undo";
  std::vector<std::pair<uint64_t, Bytes>> unflushed_;  // offset, bytes
  static constexpr int64_t kRunSeconds = kOriginalSeconds + 100;
  uint32_t clock_ = 0;  // nanoseconds
  bool crashed_ = false;
};

// The -o output of the same run: what the file must become.
Bytes CopyOutput(const Bytes& input, PacketCallbackFn callback) {
  PidRouter router;
  router.Routes[kRoutedPid] = callback;
  MemorySource source(input, kBlockSize);
  MemorySink sink;
  PlayStream(source, sink, router, {}, nullptr);
  return sink.bytes;
}

// One --in-place run over files: undo what an interrupted run left, stream, commit.
void RunInPlace(MemoryFiles& files, PacketCallbackFn callback, size_t chunk = kBlockSize) {
  UndoInterruptedRun(files);
  const Bytes input = files.Current.File;
  PidRouter router;
  router.Routes[kRoutedPid] = callback;
  MemorySource source(input, chunk);
  InPlacePatch patch(files);
  PlayStream(patch.Watch(source), patch, router, {}, nullptr);
  patch.Commit();
}

// The spans of bytes the run must write: changes less than kWriteSpanGap
// apart share one, up to kWriteSpanLimit bytes long.
std::vector<std::pair<size_t, size_t>> WriteSpans(const Bytes& original, const Bytes& expected) {
  std::vector<std::pair<size_t, size_t>> spans;  // first, one past the last
  for (size_t i = 0; i < original.size(); ++i) {
    if (original[i] == expected[i]) continue;
    if (!spans.empty() && i - (spans.back().second - 1) <= kWriteSpanGap && i + 1 - spans.back().first <= kWriteSpanLimit)
      spans.back().second = i + 1;
    else
      spans.push_back({i, i + 1});
  }
  return spans;
}

TEST(HostInPlacePatchTest, WritesNearbyChangesTogetherAndEndsLikeTheCopy) {
  struct Case {
    std::string name;
    size_t packets;
    size_t chunk;  // the most one read returns
    PacketCallbackFn callback;
  };
  const std::vector<Case> cases = {
      {"a change in most packets, over more than a span", 7000, kBlockSize, &SetBytes},
      {"short reads", 1500, 1000, &SetBytes},
      {"clusters of changes far apart", 3000, kBlockSize, &SetBytesInClusters},
      {"one packet", 1, kBlockSize, &SetBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = Recording(c.packets);
    const Bytes expected = CopyOutput(original, c.callback);
    MemoryFiles files(FreshDisk(original));
    RunInPlace(files, c.callback, c.chunk);
    EXPECT_EQ(files.Current.File, expected);
    EXPECT_EQ(files.Durable.File, expected) << "the patched file was not flushed";
    const auto spans = WriteSpans(original, expected);
    ASSERT_FALSE(spans.empty());
    size_t spanBytes = 0;
    for (const auto& [first, end] : spans) spanBytes += end - first;
    EXPECT_EQ(files.Writes, spans.size()) << "nearby changes are not written together";
    EXPECT_EQ(files.WrittenBytes, spanBytes) << "more than the spans of changes was written";
    EXPECT_FALSE(files.Current.Journal) << "the journal was left behind";
    EXPECT_FALSE(files.Current.Draft);
  }
}

TEST(HostInPlacePatchTest, RunThatChangesNothingWritesNothing) {
  const Bytes original = Recording(3000);
  MemoryFiles files(FreshDisk(original));
  RunInPlace(files, &ChangeNothing);
  EXPECT_EQ(files.Steps, 0) << "no journal, no write, no flush, no time set";
  EXPECT_EQ(files.Current.Identity, FreshDisk(original).Identity);
  EXPECT_EQ(files.DraftsStarted, 0u);
}

TEST(HostInPlacePatchTest, JournalGoesToDiskInBlocksWhileTheStreamRuns) {
  // 7000 packets, twelve changes in three of four: about 63000 records, many blocks.
  const Bytes original = Recording(7000);
  MemoryFiles files(FreshDisk(original));
  PidRouter router;
  router.Routes[kRoutedPid] = &SetBytes;
  MemorySource source(original, kBlockSize);
  InPlacePatch patch(files);
  PlayStream(patch.Watch(source), patch, router, {}, nullptr);
  // Before Commit: most records are on disk already, in blocks of bounded size.
  ASSERT_GE(files.Appends.size(), 10u);
  for (size_t size : files.Appends) EXPECT_LE(size, kJournalHeaderSize + kJournalBlockRecords * kJournalRecordSize);
  EXPECT_EQ(files.Current.File, original) << "the file changed before the journal was published";
  patch.Commit();
  EXPECT_EQ(files.Current.File, CopyOutput(original, &SetBytes));
}

// The message of a run that must fail.
std::string FailureOf(MemoryFiles& files) {
  try {
    RunInPlace(files, &SetBytesInClusters);
  } catch (const HostError& error) {
    return error.what();
  }
  ADD_FAILURE() << "the failed write was not reported";
  return {};
}

// A journal left by a run interrupted during its writes, and the file as it left it.
Disk Interrupted(const Bytes& original) {
  MemoryFiles files(FreshDisk(original));
  files.FailWritesFrom = 20;  // stops both the run and its undo
  FailureOf(files);
  return files.Current;
}

// Where the run stops: every step of a full run, from the draft's creation
// through the journal's blocks, its publication, each write, the flush and
// the journal's removal. After a process crash the completed steps stay;
// after a power loss only what was flushed.
TEST(HostInPlacePatchTest, CrashAtAnyStepLeavesTheOriginalOrThePatchedFileAndTheNextRunCompletes) {
  // About 4500 records: the draft gets its first block while the stream runs.
  const Bytes original = Recording(2000);
  const Bytes patched = CopyOutput(original, &SetBytesInClusters);
  const FileIdentity originalIdentity = FreshDisk(original).Identity;
  struct Start {
    std::string name;
    Disk disk;
  };
  // From a half-patched file with its journal, the run's undo is crashed too.
  const std::vector<Start> starts = {{"a fresh file", FreshDisk(original)},
                                     {"a half-patched file", Interrupted(original)}};
  for (const Start& start : starts) {
    ASSERT_EQ(start.disk.Journal.has_value(), start.name == "a half-patched file");
    MemoryFiles counting(start.disk);
    RunInPlace(counting, &SetBytesInClusters);
    const int64_t steps = counting.Steps;
    ASSERT_GE(counting.Appends.size(), 3u);
    ASSERT_GT(counting.Writes, 40u);

    for (const bool powerLoss : {false, true}) {
      size_t withJournal = 0;
      for (int64_t crashAt = 0; crashAt <= steps; ++crashAt) {
        SCOPED_TRACE(start.name + (powerLoss ? ", power loss at step " : ", crash at step ") + std::to_string(crashAt));
        MemoryFiles files(start.disk);
        files.CrashAt = crashAt;
        bool crashed = false;
        try {
          RunInPlace(files, &SetBytesInClusters);
        } catch (const Crash&) {
          crashed = true;
        }
        ASSERT_EQ(crashed, crashAt < steps);
        Disk left = powerLoss ? files.AfterPowerLoss() : files.Current;
        if (!left.Journal) {
          ASSERT_TRUE(left.File == original || left.File == patched) << "a mix without a journal to undo it";
        } else {
          ++withJournal;
          MemoryFiles undo(left);
          size_t differing = 0;
          for (size_t i = 0; i < original.size(); ++i) differing += left.File[i] != original[i];
          ASSERT_EQ(UndoInterruptedRun(undo), differing);
          ASSERT_EQ(undo.Current.File, original);
          ASSERT_EQ(undo.Current.Identity, originalIdentity) << "the modification time was not put back";
          ASSERT_FALSE(undo.Current.Journal);
        }
        MemoryFiles next(left);
        RunInPlace(next, &SetBytesInClusters);
        ASSERT_EQ(next.Current.File, patched);
        ASSERT_FALSE(next.Current.Journal);
        ASSERT_FALSE(next.Current.Draft);
      }
      // Every write and the steps around them were crash points with a journal on disk.
      EXPECT_GT(withJournal, static_cast<size_t>(counting.Writes));
    }
  }
}

TEST(HostInPlacePatchTest, FailedWriteTakesTheFileBackToTheOriginal) {
  const Bytes original = Recording(1500);
  MemoryFiles files(FreshDisk(original));
  files.FailWriteAt = 20;
  EXPECT_EQ(FailureOf(files), "cannot write the recording: No space left");
  EXPECT_EQ(files.Durable.File, original);
  EXPECT_EQ(files.Current.Identity, FreshDisk(original).Identity);
  EXPECT_FALSE(files.Current.Journal);
}

TEST(HostInPlacePatchTest, WriteFailureThatAlsoStopsTheUndoLeavesTheJournalForTheNextRun) {
  const Bytes original = Recording(1500);
  MemoryFiles files(FreshDisk(original));
  files.FailWritesFrom = 20;
  const std::string message = FailureOf(files);
  EXPECT_NE(message.find("the next --in-place run puts the old bytes back"), std::string::npos) << message;
  ASSERT_TRUE(files.Current.Journal);
  MemoryFiles next(files.Current);
  RunInPlace(next, &SetBytesInClusters);
  EXPECT_EQ(next.Current.File, CopyOutput(original, &SetBytesInClusters));
}

// The journal without its last bytes.
void CutShort(Disk& disk, size_t bytes) {
  disk.Journal->erase(disk.Journal->end() - static_cast<ptrdiff_t>(bytes), disk.Journal->end());
}

TEST(HostInPlacePatchTest, RefusesAJournalThatIsDamagedOrBelongsElsewhereAndLeavesTheFileAlone) {
  const Bytes original = Recording(1500);
  const Disk left = Interrupted(original);
  ASSERT_TRUE(left.Journal);
  const size_t records = (left.Journal->size() - kJournalHeaderSize - kJournalTrailerSize) / kJournalRecordSize;
  const size_t firstRecord = kJournalHeaderSize;
  struct Case {
    std::string name;
    std::function<void(Disk&)> change;
    std::string words;
    bool fromFrame = false;  // refused before any record is read
  };
  const std::vector<Case> cases = {
      {"more records than the file has bytes", [&](Disk& d) { (*d.Journal)[8] = 100; std::fill_n(d.Journal->begin() + 9, 7, 0); },
       "more records than its file has bytes", true},
      {"a record's old byte altered", [&](Disk& d) { (*d.Journal)[firstRecord + 8] ^= 1; }, "wrong checksum"},
      {"cut short by a record", [&](Disk& d) { CutShort(d, kJournalRecordSize); }, "wrong record count", true},
      {"cut short inside a record", [&](Disk& d) { CutShort(d, 3); }, "cut short"},
      {"empty", [&](Disk& d) { d.Journal->clear(); }, "too short"},
      {"not a journal", [&](Disk& d) { (*d.Journal)[0] = 'X'; }, "not an undo journal"},
      {"another file id", [&](Disk& d) { d.Identity.FileId = 43; }, "written for another file"},
      {"another device", [&](Disk& d) { d.Identity.Device = 8; }, "written for another file"},
      {"another size", [&](Disk& d) { d.Identity.Size += 1; }, "written for another file"},
      {"a journaled byte changed since",
       [&](Disk& d) {
         const uint64_t offset = (*d.Journal)[firstRecord] | uint64_t{(*d.Journal)[firstRecord + 1]} << 8;
         d.File[offset] ^= 0x80;
       },
       "it changed after the undo journal"},
  };
  ASSERT_GT(records, 100u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk = left;
    c.change(disk);
    MemoryFiles files(disk);
    try {
      UndoInterruptedRun(files);
      ADD_FAILURE() << "the journal was trusted";
    } catch (const HostError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.find("cannot patch recording.ts in place: "), 0u) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      EXPECT_NE(message.find("the file is left as it is"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_EQ(files.Steps, 0) << "the file or the journal was touched";
    EXPECT_EQ(files.Current.File, disk.File);
    if (c.fromFrame) {
      EXPECT_LE(files.JournalBytesRead, kJournalHeaderSize + kJournalTrailerSize);
    }
  }
}

TEST(HostInPlacePatchTest, UndoPutsTheTimeBackOnlyWhenNothingWroteToTheFileSinceTheInterruptedRun) {
  const Bytes original = Recording(1500);
  constexpr size_t kNeverChanged = 4;  // a header byte no callback here sets
  struct Case {
    std::string name;
    int64_t editedLater;  // seconds after the interrupted run; 0: not edited
    bool timeBack;
  };
  const std::vector<Case> cases = {{"as the run left it", 0, true}, {"edited a minute later", 60, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk = Interrupted(original);
    ASSERT_TRUE(disk.Journal);
    Bytes expected = original;
    if (c.editedLater) {
      disk.File[kNeverChanged] ^= 1;
      expected[kNeverChanged] ^= 1;
      disk.Identity.ModifiedSeconds = disk.JournalIdentity.ModifiedSeconds + c.editedLater;
    }
    MemoryFiles files(disk);
    UndoInterruptedRun(files);
    EXPECT_EQ(files.Current.File, expected);
    EXPECT_EQ(files.Current.Identity.ModifiedSeconds == kOriginalSeconds, c.timeBack)
        << "time " << files.Current.Identity.ModifiedSeconds;
  }
}

TEST(HostInPlacePatchTest, UndoInterruptedAtAnyStepAnHourLaterStillPutsTheTimeBackWhenItCompletes) {
  const Bytes original = Recording(1500);
  constexpr int64_t kHour = 3600;
  MemoryFiles counting(Interrupted(original));
  UndoInterruptedRun(counting);
  for (int64_t crashAt = 0; crashAt < counting.Steps; ++crashAt) {
    SCOPED_TRACE("undo interrupted at step " + std::to_string(crashAt));
    MemoryFiles files(Interrupted(original));
    files.CrashAt = crashAt;
    EXPECT_THROW(UndoInterruptedRun(files), Crash);
    Disk left = files.Current;
    // Its writes came an hour after the interrupted run.
    if (files.Writes > 0) left.Identity.ModifiedSeconds = left.JournalIdentity.ModifiedSeconds + kHour;
    MemoryFiles next(left);
    UndoInterruptedRun(next);
    EXPECT_EQ(next.Current.File, original);
    EXPECT_FALSE(next.Current.Journal);
    EXPECT_EQ(next.Current.Identity.ModifiedSeconds, kOriginalSeconds);
  }
}

TEST(HostInPlacePatchTest, JournalKeepsEveryRecordAndTheFilesIdentity) {
  Disk disk = FreshDisk(Bytes(100000, 0x11));
  disk.Identity = {100000, -5, 999999999, UINT64_MAX, 0x0123456789ABCDEF};
  MemoryFiles files(disk);
  JournalWriter writer(files);
  std::vector<JournalRecord> records;
  for (uint64_t offset = 3; offset < 100000; offset += 7)
    records.push_back({offset, 0x11, static_cast<uint8_t>(offset | 0x80)});
  for (const JournalRecord& record : records) writer.Add(record);
  writer.Publish();
  const JournalContents contents = CheckJournal(files);
  EXPECT_EQ(contents.Identity, disk.Identity);
  std::vector<JournalRecord> read;
  ForEachJournalBlock(files, contents.Count, [&](std::span<const JournalRecord> block) {
    read.insert(read.end(), block.begin(), block.end());
  });
  EXPECT_EQ(read, records);
}

TEST(HostInPlacePatchTest, ChecksumIsTheUsualCrc32) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(Crc32(0, bytes, check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u) << "continuing does not match one pass";
}

}  // namespace
}  // namespace ambrelt::host
