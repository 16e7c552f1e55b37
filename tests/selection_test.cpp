// Patch selection and PID registration: which PIDs, which active entry, which messages.
#include "patching/PatchSelection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "patching/PidRegistration.h"
#include "support/RecordingWindow.h"
#include "support/SampleChannel.h"

namespace ambrelt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using testing::RecordingWindow;

// Copies only the first Count slots, so what lies in the unused ones never enters a comparison.
std::vector<uint16_t> Contents(const PidSet& pids) { return {pids.Pids, pids.Pids + pids.Count}; }

TEST(SelectionTest, AddPidKeepsEightDistinctValidPidsInOrder) {
  PidSet pids{};
  // 0 and everything from 0x1FFF up is refused, while 8190 (0x1FFE) is the highest PID taken. The
  // second 1 is a duplicate; 3 to 8 then fill the set to eight, and 9 and 10 are dropped.
  for (uint16_t pid : {0, 0x1FFF, 0x2000, 0xFFFF, 1, 1, 8190, 3, 4, 5, 6, 7, 8, 9, 10}) AddPid(pids, pid);
  EXPECT_THAT(Contents(pids), ElementsAre(1, 8190, 3, 4, 5, 6, 7, 8));
}

// APID stays 0 here, so an audio PID in a result can only have come from a patch entry.
TChannelRecord Current() {
  TChannelRecord record{};
  record.TunerType = kDvbC;
  record.Frequency = 346000;
  record.SID = 10;
  record.PMTPID = 100;
  record.VPID = 110;
  return record;
}

TChannelRecord Entry(uint8_t flags, uint8_t ac3, uint16_t apid, uint16_t vpid = 110) {
  return testing::PatchEntry(Current(), flags, ac3, apid, vpid);
}

TChannelRecord OtherChannel(uint8_t flags) {
  TChannelRecord entry = Entry(flags, 1, 500);
  // One differing field is enough to keep the entry from matching. Its audio PID 500 would show up
  // in the result if the entry were used after all.
  entry.SID = 11;
  return entry;
}

struct SelectCase {
  const char* name;
  TChannelRecord current;
  std::vector<TChannelRecord> list;
  std::vector<uint16_t> pids;
  // An index, since the entry's address is known only once the case is in the table.
  int active;  // index into list, -1 for none
  bool wait;
};

std::vector<TChannelRecord> EightScrambledEntries() {
  std::vector<TChannelRecord> list;
  // The entries share video PID 110, which takes one of the eight places. That leaves seven for
  // the audio PIDs, 200 to 206, and 207 finds the set full.
  for (uint16_t i = 0; i < 8; ++i) list.push_back(Entry(kPatchScrambledFlag, 0, static_cast<uint16_t>(200 + i)));
  return list;
}

TChannelRecord WithoutVideo(TChannelRecord record) {
  record.VPID = 0;
  return record;
}

// In the AC3 byte the lowest bit means AC-3 (0x21 and 0x11 have it, 0x02 does not), and 0x10 keeps
// 16:9 from adding the video PID. The scrambled marking adds video and audio whatever that byte
// holds. The active entry is the first match that asks for a PID, so one whose keywords come to
// nothing is passed over.
const SelectCase kSelections[] = {
    {"aspect registers the video PID", Current(), {Entry(kPatchAspect16x9, 0, 120)}, {110}, 0, false},
    {"AC3PES registers the audio PID", Current(), {Entry(kPatchAc3Pes, 0x21, 120)}, {120}, 0, false},
    {"AC3PES without AC-3 adds nothing", Current(), {Entry(kPatchAc3Pes, 0x02, 120)}, {}, -1, false},
    {"16:9 with AC3 0x10 adds nothing", Current(), {Entry(kPatchAspect16x9, 0x10, 120)}, {}, -1, false},
    {"16:9 and AC3PES with AC3 0x11: only the audio PID", Current(),
     {Entry(kPatchAspect16x9 | kPatchAc3Pes, 0x11, 120)}, {120}, 0, false},
    {"scrambled with video PID 0: only the audio PID", WithoutVideo(Current()),
     {WithoutVideo(Entry(kPatchScrambledFlag, 0, 120))}, {120}, 0, true},
    {"16:9 and scrambled with AC3 0x10: video through the marking", Current(),
     {Entry(kPatchAspect16x9 | kPatchScrambledFlag, 0x10, 120)}, {110, 120}, 0, true},
    {"eight scrambled entries: the eighth audio PID is dropped", Current(), EightScrambledEntries(),
     {110, 200, 201, 202, 203, 204, 205, 206}, 0, true},
    {"an entry without flags never becomes active", Current(),
     {Entry(0, 1, 120), Entry(kPatchAc3Pes, 1, 121), Entry(kPatchAspect4x3, 0, 122)}, {121, 110}, 1, false},
    {"the wait comes from any matching entry", Current(),
     {Entry(kPatchAspect16x9, 0, 120), Entry(kPatchScrambledFlag, 0, 121)}, {110, 121}, 0, true},
    {"other channels are skipped", Current(),
     {OtherChannel(kPatchScrambledFlag), Entry(kPatchAc3Pes, 1, 120)}, {120}, 1, false},
    {"nothing matches", Current(), {OtherChannel(kPatchAspect16x9)}, {}, -1, false},
};

TEST(SelectionTest, SelectPatchesGathersPidsAndPicksTheActiveEntry) {
  for (const SelectCase& test : kSelections) {
    SCOPED_TRACE(test.name);
    PidSet pids{};
    const SelectedPatches selection = SelectPatches(test.current, test.list, pids);
    EXPECT_THAT(Contents(pids), ElementsAreArray(test.pids));
    // SelectPatches returns a pointer into the list it was given, not a copy, so addresses are
    // compared and the list must outlive the selection.
    const TChannelRecord* expected = test.active < 0 ? nullptr : &test.list[static_cast<size_t>(test.active)];
    EXPECT_EQ(selection.ActiveEntry, expected);
    EXPECT_EQ(selection.WaitForPesStart, test.wait);
  }
}

// Never called here; only its address is compared. It needs the host's calling convention to fit
// the callback type.
bool AMBRELT_WINAPI SomeCallback(uint8_t*) { return true; }

TEST(SelectionTest, RegisterPidsSendsOneMessagePerPidInOrder) {
  RecordingWindow window;
  const RegistrationTarget target{window.Handle(), &SomeCallback};
  PidSet pids{};
  // An empty set sends nothing and reports false.
  EXPECT_FALSE(RegisterPids(pids, target, true));
  EXPECT_TRUE(window.Messages.empty());

  // Deliberately unsorted, so the expected messages show insertion order. Removing uses the same
  // set again, which works because registering leaves it unchanged.
  for (uint16_t pid : {300, 100, 200}) AddPid(pids, pid);
  EXPECT_TRUE(RegisterPids(pids, target, true));
  EXPECT_TRUE(RegisterPids(pids, target, false));
  EXPECT_THAT(window.Requests(),
              ElementsAre(Pair(kRequestAddPid, 300), Pair(kRequestAddPid, 100), Pair(kRequestAddPid, 200),
                          Pair(kRequestRemovePid, 300), Pair(kRequestRemovePid, 100), Pair(kRequestRemovePid, 200)));
  for (const testing::Registration& message : window.Messages) {
    EXPECT_EQ(message.Callback, &SomeCallback);
    EXPECT_EQ(message.Mode, 1);
  }
  EXPECT_EQ(window.OtherMessages, 0u);
}

}  // namespace
}  // namespace ambrelt
