// The packet patcher over packets built from named choices: the aspect
// rewrite, the AC-3 relabel, the scrambled marking and the limits.
#include "patching/PacketPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/PacketBuilder.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"

namespace ambrelt {
namespace {

using testing::BuildPacket;
using testing::BuiltPacket;
using testing::Packet;
using testing::PacketShape;

constexpr uint16_t kVpid = 0x100;
constexpr uint16_t kApid = 0x101;
// The test buffer is 188 + 16 = 204 bytes. The fill value is known, so a change in any of the last
// 16 bytes shows up after the call.
constexpr size_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0xA5;

// The record starts zeroed, so the fields not set here are 0. AC3 defaults to the value that
// allows the relabel, so in rows that don't pass it, the flags alone decide whether an audio start
// is relabelled.
TChannelRecord Entry(uint8_t flags, uint8_t ac3 = kAc3IsAc3, uint16_t apid = kApid) {
  TChannelRecord entry{};
  entry.VPID = kVpid;
  entry.APID = apid;
  entry.PatchFlags = flags;
  entry.AC3 = ac3;
  return entry;
}

PacketShape Video() { return PacketShape{}; }
// A PES start on the audio PID with no MPEG-2 sequence header behind it. The stream id is a
// parameter because the rows about relabelling and about ending the wait depend on it.
PacketShape Audio(uint8_t streamId = 0xC0) {
  PacketShape shape;
  shape.pid = kApid;
  shape.streamId = streamId;
  shape.pesHeaderLength = 5;
  shape.sequenceHeader = false;
  return shape;
}
// Neither the unit start flag nor a PES header is set, so such a packet can never end the wait,
// whatever PID it carries.
PacketShape Continuation(uint16_t pid) {
  PacketShape shape;
  shape.pid = pid;
  shape.start = false;
  shape.pes = false;
  return shape;
}
// The shape is taken by value, so the change acts on a copy. This lets a table row adjust one
// field inline and keep the defaults of Video(), Audio() or Continuation() for the rest.
template <typename F>
PacketShape With(PacketShape shape, F change) {
  change(shape);
  return shape;
}

// What the patcher should have done to the packet.
using Edit = std::function<void(Packet&, const BuiltPacket&)>;
// The table below copies these function objects during dynamic initialisation, which runs in order
// of definition within a translation unit. They must therefore stay above kCases, or rows would
// copy objects that are not constructed yet.
const Edit kUnchanged = [](Packet&, const BuiltPacket&) {};
// Replaces the high nibble and keeps the low one, which holds the frame rate code. With code 2,
// 0x34 becomes 0x24; with code 3, 0x1F becomes 0x3F. In MPEG-2 video, 2 stands for 4:3 and 3 for
// 16:9.
Edit Aspect(uint8_t code) {
  return [code](Packet& p, const BuiltPacket& b) { p[b.aspectAt] = static_cast<uint8_t>((code << 4) | (p[b.aspectAt] & 0x0F)); };
}
// 0xBD is private_stream_1, the stream id under which DVB carries AC-3. The old id is overwritten
// whole, so the result doesn't depend on it.
const Edit kRelabel = [](Packet& p, const BuiltPacket& b) { p[b.streamIdAt] = 0xBD; };
// Sets the lower of the two transport_scrambling_control bits, turning 0 into 1. It suits only
// packets whose two bits are clear: a value of 2 would become 3, which is not the mark.
const Edit kMarked = [](Packet& p, const BuiltPacket&) { p[3] |= 0x40; };

// One packet, the selection it meets and the outcome. The wait is published with the selection,
// and waitAfter is what must be left of it after a single PatchPacket call.
struct PatchCase {
  const char* name;
  TChannelRecord entry;
  bool wait;
  PacketShape packet;
  Edit edit;
  bool waitAfter;
};

// The length rows sit on exact byte limits. Without an adaptation field, PES header data starts at
// byte 13, so a length of 167 puts the sequence header at 180 and its aspect byte at 187, the last
// one; 168 would push that byte to 188. An adaptation field of length n puts the payload at 5 + n:
// 179 gives 184, with the stream id at 187, which is enough to end the wait but leaves nothing to
// edit. 180 gives 185, where the stream id no longer fits, so the packet is neither edited nor
// marked.
const PatchCase kCases[] = {
    // Aspect ratio on the video PID.
    {"16:9 rewrites the aspect nibble", Entry(kPatchAspect16x9), false, Video(), Aspect(3), false},
    {"4:3 rewrites it to 2", Entry(kPatchAspect4x3), false,
     With(Video(), [](PacketShape& s) { s.aspectByte = 0x34; }), Aspect(2), false},
    {"both flags: 16:9 wins", Entry(kPatchAspect16x9 | kPatchAspect4x3), false, Video(), Aspect(3), false},
    {"frame-rate nibble kept", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.aspectByte = 0x1F; }), Aspect(3), false},
    {"any video stream id", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.streamId = 0xEF; }), Aspect(3), false},
    {"audio stream id on the video PID", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.streamId = 0xC0; }), kUnchanged, false},
    {"no aspect flag", Entry(kPatchAc3Pes), false, Video(), kUnchanged, false},
    {"sequence header not right after the PES header", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.gapBeforeSequenceHeader = 4; }), kUnchanged, false},
    {"sequence header at byte 180 still fits", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.pesHeaderLength = 167; }), Aspect(3), false},
    {"sequence header beyond byte 180", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.pesHeaderLength = 168; }), kUnchanged, false},
    {"adaptation field before the PES start", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 7; }), Aspect(3), false},
    {"high nibble of AC3 not consulted", Entry(kPatchAspect16x9, 0x10), false, Video(), Aspect(3), false},
    {"VPID equal to APID: only the video branch", Entry(kPatchAspect16x9 | kPatchAc3Pes, kAc3IsAc3, kVpid), false,
     Video(), Aspect(3), false},
    {"VPID equal to APID without aspect flag: no relabel", Entry(kPatchAc3Pes, kAc3IsAc3, kVpid), false,
     With(Video(), [](PacketShape& s) { s.streamId = 0xC0; }), kUnchanged, false},

    // AC-3 relabelling on the audio PID.
    {"AC3 0x01 relabels", Entry(kPatchAc3Pes, 0x01), false, Audio(), kRelabel, false},
    {"AC3 0x21: only the low nibble counts", Entry(kPatchAc3Pes, 0x21), false, Audio(), kRelabel, false},
    {"AC3 0x02 does not", Entry(kPatchAc3Pes, 0x02), false, Audio(), kUnchanged, false},
    {"whatever stream id stood there", Entry(kPatchAc3Pes), false, Audio(0xBE), kRelabel, false},
    {"no AC3PES flag", Entry(kPatchAspect16x9), false, Audio(), kUnchanged, false},
    {"other PID untouched", Entry(kPatchAc3Pes | kPatchAspect16x9), false,
     With(Audio(), [](PacketShape& s) { s.pid = 0x102; }), kUnchanged, false},
    {"continuation on the audio PID", Entry(kPatchAc3Pes), false, Continuation(kApid), kUnchanged, false},

    // Packets no edit may touch.
    {"transport error", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.error = true; }), kUnchanged, false},
    {"adaptation field of 180: no edit", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 180; }), kUnchanged, false},
    {"already scrambled", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.scrambling = 2; }), kUnchanged, false},
    {"marked by the plug-in before", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.scrambling = 1; }), kUnchanged, false},
    {"bad sync byte", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.sync = 0x48; }), kUnchanged, false},

    // Scrambled marking while waiting for a clean PES start.
    {"continuation on the video PID is marked", Entry(kPatchScrambledFlag), true, Continuation(kVpid), kMarked, true},
    {"continuation of any PID is marked", Entry(kPatchScrambledFlag), true, Continuation(0x1FF0), kMarked, true},
    {"foreign stream id start is marked", Entry(kPatchScrambledFlag), true, Audio(0xBE), kMarked, true},
    {"start without PES prefix is marked", Entry(kPatchScrambledFlag), true,
     With(Video(), [](PacketShape& s) { s.pes = false; }), kMarked, true},
    {"transport error is marked", Entry(kPatchScrambledFlag), true,
     With(Video(), [](PacketShape& s) { s.error = true; }), kMarked, true},
    {"adaptation field of 180 is not marked", Entry(kPatchScrambledFlag), true,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 180; }), kUnchanged, true},
    {"already scrambled is not marked", Entry(kPatchScrambledFlag), true,
     With(Continuation(kVpid), [](PacketShape& s) { s.scrambling = 3; }), kUnchanged, true},
    {"a marked start does not end the wait", Entry(kPatchScrambledFlag | kPatchAspect16x9), true,
     With(Video(), [](PacketShape& s) { s.scrambling = 1; }), kUnchanged, true},
    {"adaptation only is not marked", Entry(kPatchScrambledFlag), true,
     With(Continuation(kVpid), [](PacketShape& s) { s.payload = false; s.adaptationLength = 183; }), kUnchanged, true},
    {"video start ends the wait", Entry(kPatchScrambledFlag), true, Video(), kUnchanged, false},
    {"MPEG audio start ends the wait", Entry(kPatchScrambledFlag), true, Audio(0xDF), kUnchanged, false},
    {"private stream 1 start ends the wait", Entry(kPatchScrambledFlag), true, Audio(0xBD), kUnchanged, false},
    {"start on any PID ends the wait", Entry(kPatchScrambledFlag), true,
     With(Audio(0xC5), [](PacketShape& s) { s.pid = 0x1FF0; }), kUnchanged, false},
    {"the start that ends the wait gets its aspect edit", Entry(kPatchScrambledFlag | kPatchAspect16x9), true, Video(),
     Aspect(3), false},
    {"the start that ends the wait gets its relabel", Entry(kPatchScrambledFlag | kPatchAc3Pes), true, Audio(),
     kRelabel, false},
    {"after the wait nothing is marked", Entry(kPatchScrambledFlag), false, Continuation(kVpid), kUnchanged, false},
    {"PES prefix at byte 184 ends the wait", Entry(kPatchScrambledFlag | kPatchAspect16x9), true,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 179; }), kUnchanged, false},
    {"stream id 0xBF while waiting is marked", Entry(kPatchScrambledFlag), true, Audio(0xBF), kMarked, true},
    {"stream id 0xF0 while waiting is marked", Entry(kPatchScrambledFlag | kPatchAspect16x9), true,
     With(Video(), [](PacketShape& s) { s.streamId = 0xF0; }), kMarked, true},
    {"stream id 0xF0 on the video PID: no aspect edit", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.streamId = 0xF0; }), kUnchanged, false},
    // Payload at 180, stream id at 183: PES_header_data_length would be byte 188.
    {"adaptation field of 175: header length beyond 187", Entry(kPatchAspect16x9), false,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 175; }), kUnchanged, false},
    {"adaptation field of 175 still ends the wait", Entry(kPatchScrambledFlag | kPatchAspect16x9), true,
     With(Video(), [](PacketShape& s) { s.adaptationLength = 175; }), kUnchanged, false},
};

// Each row runs twice from the same starting state: once in a buffer with guard bytes, which shows
// stray writes in any build, and once in a heap block of exact size, which lets the address
// sanitizer catch reads as well.
TEST(PatcherTest, EditsFollowTheSelection) {
  for (const PatchCase& test : kCases) {
    SCOPED_TRACE(test.name);
    PacketSwitch packetSwitch;
    PublishSelection(packetSwitch, &test.entry, /*patchingEnabled=*/true, test.wait);
    const BuiltPacket built = BuildPacket(test.packet);
    // The expectation starts as a full copy and receives only the row's edit. Since all 188 bytes
    // are compared later, a correct edit with a side effect elsewhere in the packet fails too.
    Packet expected = built.bytes;
    test.edit(expected, built);

    // Guard bytes behind the packet catch a write past its end.
    std::array<uint8_t, kPacketSize + kGuardSize> buffer;
    // The fill must come before the copy, which overwrites only the first 188 bytes and leaves the
    // guard behind them.
    buffer.fill(kGuardByte);
    std::copy(built.bytes.begin(), built.bytes.end(), buffer.begin());
    PatchPacket(packetSwitch, TsPacket(buffer.data(), kPacketSize));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + kPacketSize, buffer.end(), [](uint8_t b) { return b == kGuardByte; }));

    // A block of exactly 188 bytes, where the address sanitizer sees a read past the end.
    PublishSelection(packetSwitch, &test.entry, /*patchingEnabled=*/true, test.wait);
    // The first call may have ended the wait, so the selection was published again just above.
    // Without that, a row expecting a mark would find no wait in this second run.
    const auto exact = std::make_unique<uint8_t[]>(kPacketSize);
    std::copy(built.bytes.begin(), built.bytes.end(), exact.get());
    PatchPacket(packetSwitch, TsPacket(exact.get(), kPacketSize));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), exact.get()));
    // This reads the state left by the second run alone, as publishing again reset the wait to
    // test.wait.
    EXPECT_EQ(WaitForPesStart(packetSwitch), test.waitAfter);
  }
}

// Both packets would change under an active selection with these flags: the video start would get
// its aspect edit and the continuation would be marked. Unchanged bytes therefore show that the
// switch or the missing entry held the patcher back, not that there was nothing to do.
TEST(PatcherTest, NothingHappensWithoutAnActiveEntryOrWhenSwitchedOff) {
  const TChannelRecord entry = Entry(kPatchAspect16x9 | kPatchScrambledFlag);
  const Packet video = BuildPacket(Video()).bytes;
  const Packet continuation = BuildPacket(Continuation(kVpid)).bytes;

  PacketSwitch off;
  PublishSelection(off, &entry, /*patchingEnabled=*/false, /*waitForPesStart=*/true);
  PacketSwitch none;
  PublishSelection(none, nullptr, /*patchingEnabled=*/true, /*waitForPesStart=*/true);
  // The loop goes over pointers so that PatchPacket and the check of the wait act on the same
  // object.
  for (PacketSwitch* packetSwitch : {&off, &none}) {
    for (const Packet& original : {video, continuation}) {
      Packet packet = original;
      PatchPacket(*packetSwitch, packet);
      EXPECT_EQ(packet, original);
    }
    // The video packet is a start that would end the wait under an active selection, so this also
    // shows that an inactive patcher doesn't consume it.
    EXPECT_TRUE(WaitForPesStart(*packetSwitch));  // the wait stays as it was
  }
}

// One switch serves the whole sequence, since the point is the state carried from packet to
// packet. The table test above sees only one packet per selection.
TEST(PatcherTest, MarksUntilTheFirstQualifyingStartThenNeverAgain) {
  const TChannelRecord entry = Entry(kPatchScrambledFlag | kPatchAspect16x9);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, true, true);

  // Packets 0 to 2 are marked: the 0xBE start doesn't qualify, so the wait goes on. The 0xC0 start
  // at index 3 ends it and stays unmarked itself. The 0xBE start comes back at index 6 and is now
  // left alone, which shows that the same packet is treated differently once the wait is over.
  const PacketShape stream[] = {Continuation(kVpid), Audio(0xBE), Continuation(kApid), Audio(0xC0),
                               Continuation(kVpid), Video(), Audio(0xBE)};
  const bool marked[] = {true, true, true, false, false, false, false};
  for (size_t i = 0; i < std::size(stream); ++i) {
    Packet packet = BuildPacket(stream[i]).bytes;
    PatchPacket(packetSwitch, packet);
    // Only the scrambling bits are compared, because the video start at index 5 also gets its
    // aspect edit and so differs from the packet as built.
    EXPECT_EQ(ScramblingControl(packet) == 1, marked[i]) << "packet " << i;
  }
}

// Plays out in one thread the case where the menu changes the switch between the packet path's
// read of the word and its attempt to clear the wait.
TEST(PatcherTest, ClearingTheWaitKeepsAMenuClickMadeMeanwhile) {
  const TChannelRecord entry = Entry(kPatchScrambledFlag);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, true, true);
  // This value is out of date once the toggle below has run. If EndWaitForPesStart simply stored
  // it back with the wait cleared, patching would be on again and the last check would fail.
  const uint64_t seen = packetSwitch.Word.load();
  TogglePatchingEnabled(packetSwitch);
  EndWaitForPesStart(packetSwitch, seen);
  EXPECT_FALSE(WaitForPesStart(packetSwitch));
  EXPECT_FALSE(PatchingEnabled(packetSwitch));
}

// The counterpart of the test above: a changed enabled state must not stop the wait from being
// cleared, but a newer selection must. A start seen under the old selection says nothing about the
// new one, which has to wait for its own.
TEST(PatcherTest, ClearingTheWaitLeavesANewSelectionAlone) {
  const TChannelRecord entry = Entry(kPatchScrambledFlag);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, true, true);
  // The second publication has the same entry, enabled state and wait as the first, so comparing
  // those three could not tell them apart. The word has to differ by something more for the old
  // value to be recognised as stale.
  const uint64_t seen = packetSwitch.Word.load();
  PublishSelection(packetSwitch, &entry, true, true);  // the same entry selected again
  EndWaitForPesStart(packetSwitch, seen);
  EXPECT_TRUE(WaitForPesStart(packetSwitch));
}

using testing::AccessUnit;
using testing::Hex;

// The video PID's stream in packets.
std::vector<Packet> Packets(const std::vector<uint8_t>& es, uint8_t adaptation) {
  return testing::VideoPackets(es, kVpid, adaptation);
}

// A run of packets and what they must become, compared index by index, so both vectors need the
// same length. The two switches act just before packet 1 and have no effect on a stream of one
// packet.
struct StreamCase {
  const char* name;
  uint8_t flags;
  std::vector<Packet> packets;
  std::vector<Packet> expected;
  // Between packet 0 and packet 1: a new selection, or the menu's switch.
  bool reselect = false;
  // Implemented as a toggle, which means off only because PatchStream publishes with patching
  // enabled.
  bool switchOff = false;
};

// Raises the four-bit continuity counter of the second packet by one and keeps the flag bits above
// it. The mask makes it wrap without a carry: 0x1F becomes 0x10. The second packet then no longer
// follows the first directly. At least two packets are required.
std::vector<Packet> Gap(std::vector<Packet> packets) {
  packets[1][3] = static_cast<uint8_t>((packets[1][3] & 0xF0) | ((packets[1][3] + 1) & 0x0F));
  return packets;
}

// Adaptation lengths that cut the SPS: the x264 Extended_SAR one after its
// sar_width begins, the x264 interlaced one after its level_idc.
constexpr uint8_t kCutInSarWidth = 149;
// The larger adaptation field leaves less room for the stream: 188 - 4 - 154 = 30 bytes in the
// first packet, against 188 - 4 - 149 = 35 for the cut above. TheSplitCasesCutWhereTheyClaim
// checks both against the fixtures, so a change to an SPS or to the PES header may call for new
// values.
constexpr uint8_t kCutBeforeAspect = 154;

std::vector<StreamCase> StreamCases() {
  using namespace testing;
  // Supplies a stream that must come out as it went in; the rows use it for both input and
  // expectation.
  const auto same = [](const char* sps, uint8_t adaptation = 0) { return Packets(AccessUnit(sps), adaptation); };
  // The expected packets are built from an SPS that already holds the new aspect, with the same
  // packetising. A match therefore shows that the edit moved no byte and changed no length.
  const auto edited = [](const char* from, const char* to, uint8_t adaptation = 0) {
    return std::pair{Packets(AccessUnit(from), adaptation), Packets(AccessUnit(to), adaptation)};
  };
  std::vector<StreamCase> cases;
  // Leaves both switches at false. The two cases that need one are appended directly further down.
  const auto add = [&](const char* name, uint8_t flags, std::pair<std::vector<Packet>, std::vector<Packet>> io) {
    cases.push_back(StreamCase{name, flags, io.first, io.second});
  };
  add("H.264 table value for table value", kPatchAspect16x9, edited(kSpsX264Interlaced, kSpsX264InterlacedTo16x11));
  // At 720x576 a sample aspect of 64:45 gives 16:9. The 4:3 picture needs 16:15, since 720 * 16 /
  // (576 * 15) = 4/3.
  add("H.264 Extended_SAR for Extended_SAR", kPatchAspect4x3, edited(kSpsX264Extended, kSpsX264ExtendedTo16x15));
  add("HEVC table value for table value", kPatchAspect16x9, edited(kSpsX265SubLayers, kSpsX265SubLayersTo16x11));
  add("both flags: 16:9 wins", kPatchAspect16x9 | kPatchAspect4x3,
      edited(kSpsX264Interlaced, kSpsX264InterlacedTo16x11));
  add("after an adaptation field", kPatchAspect16x9, edited(kSpsX264Interlaced, kSpsX264InterlacedTo16x11, 20));
  add("already at the wanted aspect", kPatchAspect4x3, {same(kSpsX264Interlaced), same(kSpsX264Interlaced)});
  add("no aspect information", kPatchAspect16x9, {same(kSpsX264NoAspect), same(kSpsX264NoAspect)});
  // 4:3 at 1920x1080 would need a sample aspect of 3:4, or 0.75. The narrowest entry in the H.264
  // table is 10:11, about 0.91, so no index fits and the SPS stays as it is.
  add("no table value near 4:3 at 1920x1080", kPatchAspect4x3, {same(kSpsX264Cropped), same(kSpsX264Cropped)});
  // An emulation prevention byte would lengthen the NAL unit and shift all that follows, which an
  // edit in place cannot do. The expected result is no edit at all.
  add("a write that would need an escape byte", kPatchAspect16x9,
      {same(kSpsMadeNeedsEscape), same(kSpsMadeNeedsEscape)});
  add("no aspect flag", kPatchAc3Pes, {same(kSpsX264Interlaced), same(kSpsX264Interlaced)});
  {
    // The payload is an SPS that would be edited under a video stream id, so the id alone has to
    // prevent it. 0xF0 below is the first value past the video range 0xE0 to 0xEF.
    const std::vector<Packet> audio = Packets(AccessUnit(kSpsX264Interlaced, 0xC0), 0);
    add("a non-video stream id on VPID", kPatchAspect16x9, {audio, audio});
    const std::vector<Packet> padding = Packets(AccessUnit(kSpsX264Interlaced, 0xF0), 0);
    add("stream id 0xF0 on VPID", kPatchAspect16x9, {padding, padding});
  }
  // The SPS goes on in the next packet: the bits written where they lie.
  add("split: the new bits in the next packet", kPatchAspect4x3,
      edited(kSpsX264Extended, kSpsX264ExtendedTo16x15, kCutInSarWidth));
  add("split before the aspect", kPatchAspect16x9,
      edited(kSpsX264Interlaced, kSpsX264InterlacedTo16x11, kCutBeforeAspect));
  {
    const std::vector<Packet> split = Packets(AccessUnit(kSpsX264Interlaced), kCutBeforeAspect);
    // Expectation and input both carry the altered counter, so the only question is whether the
    // aspect bits stay untouched. The same cut without the gap is edited in the case before.
    add("split with a gap in the counter", kPatchAspect16x9, {Gap(split), Gap(split)});
    // In this case and the next, the SPS begins under one state and its rest arrives under
    // another. The unfinished SPS must be dropped, so the second packet passes unchanged.
    cases.push_back(StreamCase{"split across a new selection", kPatchAspect16x9, split, split, true, false});
    cases.push_back(StreamCase{"split, then patching switched off", kPatchAspect16x9, split, split, false, true});
  }
  {
    // The x264 Extended_SAR SPS cut inside sar_width: its first bits (unchanged) in the first
    // packet; with 16:9 wanted from 720x576 at 64:45 nothing changes either way.
    const std::vector<Packet> split = Packets(AccessUnit(kSpsX264Extended), kCutInSarWidth);
    add("split, already at the wanted aspect", kPatchAspect16x9, {split, split});
  }
  return cases;
}

// Runs packets through one selection in order; between the first and the
// second packet the case may publish a new selection or switch patching off.
void PatchStream(const StreamCase& test, std::vector<Packet>& packets) {
  // The switch lives for the whole run, because an SPS cut by a packet border needs what was
  // learned from the first packet when the second arrives. The packets are changed in place.
  const TChannelRecord entry = Entry(test.flags);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i == 1 && test.reselect) PublishSelection(packetSwitch, &entry, true, false);
    if (i == 1 && test.switchOff) TogglePatchingEnabled(packetSwitch);
    // Each packet alone in a block of 188 bytes, where the address sanitizer sees any access past it.
    const auto exact = std::make_unique<uint8_t[]>(kPacketSize);
    // Each packet gets its own block, freed at the end of the loop pass. The patcher can't go back
    // to an earlier packet through a kept pointer; whatever it needs must be carried over, and new
    // bits can go only into the packet at hand.
    std::copy(packets[i].begin(), packets[i].end(), exact.get());
    PatchPacket(packetSwitch, TsPacket(exact.get(), kPacketSize));
    std::copy(exact.get(), exact.get() + kPacketSize, packets[i].begin());
  }
}

TEST(PatcherTest, SetsTheAspectOfH264AndHevcInPlace) {
  for (const StreamCase& test : StreamCases()) {
    SCOPED_TRACE(test.name);
    // Fatal on purpose in its effect: the loop below indexes expected by the positions of packets
    // and would run past its end if the lengths differed.
    ASSERT_EQ(test.packets.size(), test.expected.size());
    std::vector<Packet> packets = test.packets;
    PatchStream(test, packets);
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i], test.expected[i]) << "packet " << i;
    // Patching the result again changes nothing.
    std::vector<Packet> again = packets;
    // This starts with a fresh switch, so nothing from the first run helps. The SPS is read again
    // and must be found at the wanted aspect already.
    PatchStream(test, again);
    EXPECT_EQ(again, packets);
  }
}

// A click off and on while an SPS waits for its next packet: the packets in
// between pass unread, so a later packet with the awaited counter (16
// packets on, or the same bytes) is no continuation and stays as it is.
TEST(PatcherTest, AClickOffAndOnEndsTheWaitOfAnSps) {
  // The same cut and flag are used in the case "split before the aspect", where the second packet
  // is edited. Here only the clicks in between can make it stay unchanged.
  const std::vector<Packet> split = Packets(testing::AccessUnit(testing::kSpsX264Interlaced), kCutBeforeAspect);
  const TChannelRecord entry = Entry(kPatchAspect16x9);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  Packet first = split[0];
  PatchPacket(packetSwitch, first);
  TogglePatchingEnabled(packetSwitch);
  // Sixteen is the period of the four-bit continuity counter, so after that many packets the
  // counter alone can't reveal that any went by. The loop reuses the same bytes, as only the
  // number of packets passing while patching is off matters.
  for (int i = 0; i < 16; ++i) {
    Packet passing = split[1];
    PatchPacket(packetSwitch, passing);
  }
  TogglePatchingEnabled(packetSwitch);
  Packet after = split[1];
  PatchPacket(packetSwitch, after);
  // If the half-read SPS had survived the clicks, this packet would look like its direct
  // continuation and get new aspect bits.
  EXPECT_EQ(after, split[1]);
}

// Guards the fixtures rather than the patcher. If a cut fell outside the SPS or after the changed
// bits, the split cases could still pass while testing an ordinary edit within one packet.
TEST(PatcherTest, TheSplitCasesCutWhereTheyClaim) {
  using namespace testing;
  // The first packet of each split case ends inside the SPS, before the bits that change.
  for (auto [sps, edited, cut] : {std::tuple{kSpsX264Extended, kSpsX264ExtendedTo16x15, kCutInSarWidth},
                                  std::tuple{kSpsX264Interlaced, kSpsX264InterlacedTo16x11, kCutBeforeAspect}}) {
    const std::vector<Packet> from = Packets(AccessUnit(sps), cut);
    const std::vector<Packet> to = Packets(AccessUnit(edited), cut);
    // Equal first packets and different second ones prove that all the changed bits lie behind the
    // cut.
    EXPECT_EQ(from[0], to[0]);
    EXPECT_NE(from[1], to[1]);
    const std::vector<uint8_t> es = AccessUnit(sps);
    const size_t inFirst = kPacketSize - 4 - cut;
    const std::vector<uint8_t> nal = Hex(sps);
    // If the SPS were not found, the search would return the end and spsAt would be the full
    // stream length. That exceeds what fits in the first packet, so the check below would fail
    // instead of passing unnoticed.
    const size_t spsAt = static_cast<size_t>(std::search(es.begin(), es.end(), nal.begin(), nal.end()) - es.begin());
    EXPECT_GT(inFirst, spsAt + 4);  // the SPS begins in the first packet, past its level_idc
  }
}

// A stream of packets on VPID, each in a block of its own, through one selection.
void PatchOneSelection(PacketSwitch& packetSwitch, std::vector<Packet>& packets) {
  for (Packet& packet : packets) PatchPacket(packetSwitch, packet);
}

// A continuation packet on pid whose payload holds the bytes given at its start.
Packet PayloadPacket(uint16_t pid, const std::vector<uint8_t>& bytes, uint8_t counter, bool error = false) {
  Packet p = BuildPacket(Continuation(pid)).bytes;
  p[1] = static_cast<uint8_t>((error ? 0x80 : 0) | ((pid >> 8) & 0x1F));
  p[3] = static_cast<uint8_t>(0x10 | (counter & 0x0F));
  std::copy(bytes.begin(), bytes.end(), p.begin() + 4);
  return p;
}

Packet Marked(Packet packet) {
  packet[3] |= 0x40;
  return packet;
}

// MPEG-2 start codes on VPID (an extension, a picture, a sequence header)
// mean MPEG-2 video: a valid H.264 SPS after them stays as it is until the
// next selection. Codes on another PID, or in a packet with a transport
// error, teach nothing.
TEST(PatcherTest, MpegTwoCodesTurnTheSpsPathOffForTheSelection) {
  using namespace testing;
  const std::vector<Packet> access = Packets(AccessUnit(kSpsX264Interlaced), 0);
  const std::vector<Packet> edited = Packets(AccessUnit(kSpsX264InterlacedTo16x11), 0);
  Packet sequenceStart = BuildPacket(Video()).bytes;
  sequenceStart[3] = static_cast<uint8_t>((sequenceStart[3] & 0xF0) | 0x03);
  Packet sequenceEdited = sequenceStart;
  sequenceEdited[BuildPacket(Video()).aspectAt] = 0x33;
  struct Case {
    const char* name;
    std::vector<Packet> before;
    std::vector<Packet> beforeAfter;  // the packets before, as the patcher leaves them
    bool reselect;                    // a new selection after the packets before
    bool spsChanged;
    bool wait = false;                // SCRAMBLEDFLAG: the packets before are marked
  };
  const Packet extension = PayloadPacket(kVpid, {0x12, 0x00, 0x00, 0x01, 0xB5, 0x8F}, 3);
  const Packet picture = PayloadPacket(kVpid, {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F}, 3);
  const Packet trailN = PayloadPacket(kVpid, {0x00, 0x00, 0x01, 0x00, 0x01, 0x0F}, 3);
  const Packet elsewhere = PayloadPacket(kApid, {0x00, 0x00, 0x01, 0xB5, 0x8F}, 3);
  const Packet spoilt = PayloadPacket(kVpid, {0x00, 0x00, 0x01, 0xB5, 0x8F}, 3, /*error=*/true);
  const Case cases[] = {
      {"no code before", {}, {}, false, true},
      {"an extension", {extension}, {extension}, false, false},
      {"a picture start", {picture}, {picture}, false, false},
      {"a sequence header at a PES start", {sequenceStart}, {sequenceEdited}, false, false},
      {"an extension, then a new selection", {extension}, {extension}, true, true},
      {"a picture start that reads as an HEVC header", {trailN}, {trailN}, false, true},
      {"an extension on another PID", {elsewhere}, {elsewhere}, false, true},
      {"an extension in a packet with a transport error", {spoilt}, {spoilt}, false, true},
      // What follows the plug-in, a second run of it too, sees that packet scrambled.
      {"an extension in a packet marked scrambled", {extension}, {Marked(extension)}, false, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TChannelRecord entry = Entry(kPatchAspect16x9);
    PacketSwitch packetSwitch;
    PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, test.wait);
    std::vector<Packet> before = test.before;
    PatchOneSelection(packetSwitch, before);
    EXPECT_EQ(before, test.beforeAfter);
    if (test.reselect) PublishSelection(packetSwitch, &entry, true, false);
    std::vector<Packet> stream = access;
    PatchOneSelection(packetSwitch, stream);
    EXPECT_EQ(stream, test.spsChanged ? edited : access);
  }
}

// Should a host call the callback from two threads at once, the one that
// finds the video track held still sets a sequence header's aspect: that
// edit needs no track.
TEST(PatcherTest, ASequenceHeaderChangesWhileTheTrackIsHeld) {
  const TChannelRecord entry = Entry(kPatchAspect16x9);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  const BuiltPacket built = BuildPacket(Video());
  Packet packet = built.bytes;
  ASSERT_FALSE(packetSwitch.Video.Busy.test_and_set());  // another call holds it
  PatchPacket(packetSwitch, packet);
  Packet expected = built.bytes;
  Aspect(3)(expected, built);
  EXPECT_EQ(packet, expected);
}

// Any call of the host's control side between the two packets of an SPS cut
// before its aspect ends the following, as the host's report says; packets
// of other PIDs between them do not.
TEST(PatcherTest, AControlCallBetweenTheTwoPacketsOfACutSpsEndsIt) {
  using namespace testing;
  const std::vector<Packet> split = Packets(AccessUnit(kSpsX264Interlaced), kCutBeforeAspect);
  const std::vector<Packet> edited = Packets(AccessUnit(kSpsX264InterlacedTo16x11), kCutBeforeAspect);
  const TChannelRecord entry = Entry(kPatchAspect16x9);
  struct Case {
    const char* name;
    std::function<void(PacketSwitch&)> between;
    bool followed;
  };
  const Case cases[] = {
      {"nothing", [](PacketSwitch&) {}, true},
      {"an audio packet", [](PacketSwitch& ps) { Packet a = BuildPacket(Continuation(kApid)).bytes; PatchPacket(ps, a); }, true},
      {"two clicks, off and on", [](PacketSwitch& ps) { TogglePatchingEnabled(ps); TogglePatchingEnabled(ps); }, false},
      {"a tune to the channel already tuned", [](PacketSwitch& ps) { NoteControlCall(ps); }, false},
      {"a stop and a tune", [&](PacketSwitch& ps) { PublishSelection(ps, nullptr, true, false); PublishSelection(ps, &entry, true, false); }, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PacketSwitch packetSwitch;
    PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
    Packet first = split[0], second = split[1];
    PatchPacket(packetSwitch, first);
    test.between(packetSwitch);
    PatchPacket(packetSwitch, second);
    EXPECT_EQ(first, split[0]);
    EXPECT_EQ(second, test.followed ? edited[1] : split[1]);
  }
}

// MPEG-2 PES starts inside a picture whose first start code is a slice that
// reads as a NAL unit header (rows 5-9, 33-40, 64-78), each under a new
// selection (nothing learnt yet), with random slice bytes: the 4-byte start
// code or not, right after the PES header or a few bytes in, after
// adaptation fields and PES headers of several lengths. None may change.
// The same starts with a real SPS after the 4-byte start code do, so the
// path they go through is live. AMBRELT_FALSE_EDIT_SAMPLES sets how many per
// slice code (bench/false_edits.sh runs 10^7).
TEST(PatcherTest, MpegTwoSlicesThatReadAsNalHeadersNeverChange) {
  std::vector<uint8_t> codes;
  for (uint8_t code = 0x05; code <= 0x09; ++code) codes.push_back(code);
  for (uint8_t code = 0x21; code <= 0x28; ++code) codes.push_back(code);
  for (uint8_t code = 0x40; code <= 0x4E; ++code) codes.push_back(code);
  const char* samplesSetting = std::getenv("AMBRELT_FALSE_EDIT_SAMPLES");
  // Few by default: the test runs emulated too (32-bit Linux, the Windows guest).
  const uint64_t samples = samplesSetting ? std::strtoull(samplesSetting, nullptr, 10) : 640;
  const std::vector<uint8_t> realSps = testing::Hex(testing::kSpsX264Interlaced);

  // One PES start: adaptation field, PES header, gap bytes, start code, the code, random bytes (or the real SPS).
  const auto build = [&](std::mt19937_64& random, uint8_t code, bool real) {
    Packet p;
    for (auto& byte : p) byte = static_cast<uint8_t>(random());
    // MPEG-2 slice data holds no 00 00 01: only the start codes placed below do.
    for (size_t i = 2; i < p.size(); ++i)
      if (p[i] == 0x01 && p[i - 1] == 0x00 && p[i - 2] == 0x00) p[i] = 0x02;
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(0x40 | (kVpid >> 8));
    p[2] = static_cast<uint8_t>(kVpid);
    size_t at = 4;
    const unsigned shape = static_cast<unsigned>(random());
    if (shape & 1) {
      const uint8_t length = static_cast<uint8_t>(1 + (random() % 20));
      p[3] = static_cast<uint8_t>(0x30 | (random() & 0x0F));
      p[4] = length;
      p[5] = 0x00;
      at = 5 + length;
    } else {
      p[3] = static_cast<uint8_t>(0x10 | (random() & 0x0F));
    }
    const uint8_t headerLength = std::array<uint8_t, 3>{0, 5, 10}[random() % 3];
    for (uint8_t byte : {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80}) p[at++] = byte;
    p[at++] = headerLength;
    at += headerLength;
    if (!real) at += (shape >> 1) & 1 ? 0 : random() % 9;  // a few slice bytes before the code
    const bool longCode = real || ((shape >> 2) & 1);
    if (longCode) p[at++] = 0x00;
    for (uint8_t byte : {0x00, 0x00, 0x01}) p[at++] = byte;
    if (real) {
      std::copy(realSps.begin(), realSps.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
      at += realSps.size();
      for (uint8_t byte : {0x00, 0x00, 0x00, 0x01, 0x68}) p[at++] = byte;  // a PPS follows
    } else {
      p[at] = code;
    }
    return p;
  };

  std::vector<uint64_t> changed(codes.size(), 0);
  std::vector<uint64_t> realChanged(codes.size(), 0);
  const auto run = [&](size_t c) {
    std::mt19937_64 random(0xA11B5E00 + c);
    const TChannelRecord entry = Entry(kPatchAspect16x9);
    PacketSwitch packetSwitch;
    for (uint64_t i = 0; i < samples; ++i) {
      const bool real = i % 64 == 0;
      const Packet original = build(random, codes[c], real);
      Packet packet = original;
      PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
      PatchPacket(packetSwitch, packet);
      if (packet != original) ++(real ? realChanged[c] : changed[c]);
    }
  };
  // A thread per code for the full table; one for the few of the test run,
  // which also runs emulated, where threads that share atomics crawl.
  std::vector<std::thread> workers;
  for (size_t c = 0; c < codes.size(); ++c) {
    if (samples >= 100000)
      workers.emplace_back(run, c);
    else
      run(c);
  }
  for (std::thread& worker : workers) worker.join();
  for (size_t c = 0; c < codes.size(); ++c) {
    EXPECT_EQ(changed[c], 0u) << "slice code 0x" << std::hex << int(codes[c]);
    EXPECT_EQ(realChanged[c], (samples + 63) / 64) << "real SPS among the starts of code 0x" << std::hex << int(codes[c]);
  }
}

}  // namespace
}  // namespace ambrelt
