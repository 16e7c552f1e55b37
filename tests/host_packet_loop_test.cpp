// The host's streaming path: every byte copied, routed packets through their
// callback in file order, sync lost and found, actions before their packet.
#include "host/play/PacketLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/os/HostError.h"
#include "patching/PacketPatcher.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"
#include "support/MemoryStreams.h"
#include "support/PsiPackets.h"

namespace ambrelt::host {
namespace {

using testing::Bytes;
using testing::MemorySink;
using testing::MemorySource;

// PIDs up to 0x1FFF fit, and the three flag bits above them in byte 1 stay clear: 8191 becomes
// 0x1F, 0xFF. Byte 3 is 0x10, payload only, so fill starts at byte 4, where RecordPacket looks.
Bytes Packet(uint16_t pid, uint8_t fill) {
  Bytes packet(kPacketSize, fill);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>(pid >> 8);
  packet[2] = static_cast<uint8_t>(pid & 0xFF);
  packet[3] = 0x10;
  return packet;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// count packets of pid, their fill byte the packet's number (wrapping), with
// a 4-byte timestamp before each (stride 192) or 16 parity bytes after (204).
Bytes StridedPackets(size_t count, uint16_t pid, size_t stride) {
  Bytes all;
  for (size_t i = 0; i < count; ++i) {
    const Bytes packet = Packet(pid, static_cast<uint8_t>(i));
    if (stride == 192) all.insert(all.end(), {0x00, 0x01, 0x02, static_cast<uint8_t>(i)});
    all.insert(all.end(), packet.begin(), packet.end());
    if (stride == 204) all.insert(all.end(), 16, static_cast<uint8_t>(i));
  }
  return all;
}

Bytes Packets(size_t count, uint16_t pid) { return StridedPackets(count, pid, kPacketSize); }

// What the callbacks saw: the fill byte (byte 4) of each packet, in order.
std::vector<uint8_t> gSeen;

// The callback gets nothing but the packet, so it reports through the global gSeen, which a test
// has to clear before it registers this function.
bool AMBRELT_WINAPI RecordPacket(uint8_t* packet) {
  gSeen.push_back(packet[4]);
  return true;
}

bool AMBRELT_WINAPI MarkScrambled(uint8_t* packet) {
  packet[3] |= 0x40;
  return true;
}

// The first bytes of a packet whose rest was lost.
Bytes Truncated(size_t size) {
  // The filler 0xAA leaves the sync byte at 0 as the only 0x47, so a search for sync meets no
  // further candidate inside the cut packet.
  Bytes packet = Packet(300, 0xAA);
  packet.resize(size);
  return packet;
}

// The router is passed by reference because an action may change its routes while the stream runs.
// chunk limits what the source hands out per read.
StreamCounts Play(const Bytes& input, PidRouter& router, MemorySink& sink, size_t chunk = kBlockSize,
                  const ActionSchedule& actions = {}) {
  MemorySource source(input, chunk);
  return PlayStream(source, sink, router, actions, nullptr);
}

TEST(HostPacketLoopTest, RoutesOnlyRegisteredPidsInFileOrderAndCopiesEveryByte) {
  gSeen.clear();
  const Bytes input = Join({Packet(100, 1), Packet(200, 2), Packet(100, 3), Packet(8191, 4), Packet(100, 5)});
  PidRouter router;
  router.Routes[100] = &RecordPacket;
  MemorySink sink;
  const StreamCounts counts = Play(input, router, sink);
  EXPECT_EQ(sink.bytes, input);
  EXPECT_THAT(gSeen, ::testing::ElementsAre(1, 3, 5));
  EXPECT_EQ(counts.Packets, 5u);
  EXPECT_EQ(counts.Routed, 3u);
  EXPECT_EQ(counts.Bytes, input.size());
}

TEST(HostPacketLoopTest, EditsOfTheCallbackReachTheOutputAndAreCounted) {
  const Bytes input = Join({Packet(100, 0), Packet(200, 0), Packet(100, 0)});
  PidRouter router;
  router.Routes[100] = &MarkScrambled;
  MemorySink sink;
  const StreamCounts counts = Play(input, router, sink);
  Bytes expected = input;
  expected[3] |= 0x40;
  // The third packet starts at 2 * kPacketSize; the one between has PID 200, which has no route,
  // and must stay as it was.
  expected[2 * kPacketSize + 3] |= 0x40;
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(counts.Changed.Scrambled, 2u);
  EXPECT_EQ(counts.Changed.Other, 0u);
}

TEST(HostPacketLoopTest, WithoutCountingTheEditsStillReachTheOutput) {
  const Bytes input = Join({Packet(100, 0), Packet(200, 0)});
  PidRouter router;
  router.Routes[100] = &MarkScrambled;
  MemorySink sink;
  MemorySource source(input, kBlockSize);
  const StreamCounts counts = PlayStream(source, sink, router, {}, nullptr, /*countChanges=*/false);
  Bytes expected = input;
  expected[3] |= 0x40;
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(counts.Routed, 1u);
  EXPECT_EQ(counts.Changed.Scrambled, 0u);
}

// The three counts together cover the whole input: packets times the packet size, plus unsynced,
// plus trailing. Two packets, 100 stray bytes and two more packets give 4, 100 and 0.
struct SyncCase {
  const char* name;
  Bytes input;
  uint64_t packets;
  uint64_t unsynced;
  uint64_t trailing;
};

TEST(HostPacketLoopTest, BytesOutOfSyncAndAPartialPacketAreCopiedAndCounted) {
  const Bytes garbage = {0x00, 0x47, 0x11, 0x47, 0x22};  // two false sync bytes
  Bytes aligned;  // a false sync byte every other byte, one of them where a packet would start
  for (int i = 0; i < 50; ++i) aligned.insert(aligned.end(), {0x47, 0x00});
  const Bytes many = Packets(6000, 300);                 // more than one block
  Bytes aroundBlockEnd = many;
  aroundBlockEnd.insert(aroundBlockEnd.begin() + kBlockSize - 2, garbage.begin(), garbage.end());
  // Where the first full buffer ends: the packet there waits for its follower.
  Bytes aroundReadEnd = many;
  aroundReadEnd.insert(aroundReadEnd.begin() + kBlockSize + kBlockLookahead - 2, garbage.begin(), garbage.end());
  const std::vector<SyncCase> cases = {
      {"empty", {}, 0, 0, 0},
      {"only a partial packet", Bytes(100, 0x47), 0, 0, 100},
      {"garbage before the first packet", Join({garbage, Packets(3, 300)}), 3, 5, 0},
      {"garbage between packets", Join({Packets(2, 300), garbage, Packets(2, 300)}), 4, 5, 0},
      {"a partial packet at the end", Join({Packets(2, 300), Bytes(50, 0x47)}), 2, 0, 50},
      // Fewer bytes than a packet at the end are a partial packet, whatever they hold.
      {"garbage then a partial packet", Join({Packets(2, 300), garbage, Bytes(30, 0x47)}), 2, 0, 35},
      {"garbage before the last packet", Join({Packets(1, 300), garbage, Packets(1, 300)}), 2, 5, 0},
      {"a truncated packet", Join({Packets(2, 300), Truncated(100), Packets(2, 300)}), 4, 100, 0},
      {"a truncated packet before the last", Join({Packets(2, 300), Truncated(100), Packets(1, 300)}), 3, 100, 0},
      {"a sync byte where a packet would start", Join({Packets(1, 300), aligned, Packets(2, 300)}), 3, 100, 0},
      {"garbage across the block end", aroundBlockEnd, 6000, 5, 0},
      {"garbage across the end of a full buffer", aroundReadEnd, 6000, 5, 0},
  };
  for (const SyncCase& c : cases) {
    for (const size_t chunk : {size_t{1} << 20, size_t{7}, size_t{188}, size_t{100000}}) {
      if (chunk < 188 && c.input.size() > 10000) continue;  // slow and adds nothing
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      PidRouter router;
      MemorySink sink;
      const StreamCounts counts = Play(c.input, router, sink, chunk);
      EXPECT_EQ(sink.bytes, c.input);
      EXPECT_EQ(counts.Packets, c.packets);
      EXPECT_EQ(counts.UnsyncedBytes, c.unsynced);
      EXPECT_EQ(counts.TrailingBytes, c.trailing);
    }
  }
}

// Records the size of each write.
class WriteSizes : public MemorySink {
 public:
  void Write(const uint8_t* data, size_t size) override {
    MemorySink::Write(data, size);
    sizes.push_back(size);
  }
  std::vector<size_t> sizes;
};

TEST(HostPacketLoopTest, TheOutputIsWrittenInWholeBlocksButTheLast) {
  Bytes unsynced = Packets(12000, 300);  // two blocks and a quarter
  const Bytes garbage(77, 0x47);
  unsynced.insert(unsynced.begin() + 5000 * kPacketSize + 3, garbage.begin(), garbage.end());
  for (const Bytes& input : {Packets(12000, 300), unsynced, StridedPackets(12000, 300, 192),
                             StridedPackets(11000, 300, 204)}) {
    for (const size_t chunk : {kBlockSize, size_t{100000}, size_t{4099}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk));
      PidRouter router;
      WriteSizes sink;
      Play(input, router, sink, chunk);
      EXPECT_EQ(sink.bytes, input);
      EXPECT_THAT(sink.sizes, ::testing::ElementsAre(kBlockSize, kBlockSize, input.size() - 2 * kBlockSize));
    }
  }
}

// A pipe that a tuner feeds: each read hands out one chunk and first notes
// how much of what it handed out before has been written.
class PacedSource : public ByteSource {
 public:
  PacedSource(const Bytes& bytes, size_t chunk, const MemorySink& sink) : bytes_(bytes), chunk_(chunk), sink_(sink) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    lag.push_back(at_ - sink_.bytes.size());
    const size_t count = std::min({size, chunk_, bytes_.size() - at_});
    if (count > 0) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  std::vector<size_t> lag;  // before each read: bytes read but not yet written

 private:
  const Bytes& bytes_;
  size_t chunk_;
  const MemorySink& sink_;
  size_t at_ = 0;
};

// Live, what a read brought is written before the next read, all but the
// packet that waits for its follower's sync byte (and bytes still to tell the
// stride by); from a file the same input waits for whole blocks.
TEST(HostPacketLoopTest, LiveInputIsWrittenAfterEachRead) {
  Bytes unsynced = Packets(3000, 300);
  const Bytes garbage(77, 0x47);
  unsynced.insert(unsynced.begin() + 1000 * kPacketSize + 3, garbage.begin(), garbage.end());
  for (const Bytes& input : {Packets(3000, 300), unsynced, StridedPackets(3000, 300, 192),
                             StridedPackets(3000, 300, 204)}) {
    for (const size_t chunk : {size_t{1316}, size_t{188}, size_t{100}, size_t{4099}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk));
      for (const bool live : {true, false}) {
        PidRouter router;
        MemorySink sink;
        PacedSource source(input, chunk, sink);
        PlayStream(source, sink, router, {}, nullptr, true, kNoWatchedPid, kNoWatchedPid, live);
        EXPECT_EQ(sink.bytes, input);
        // Past the bytes that tell the stride: at most a packet, its stride and a chunk behind.
        const size_t settled = kStrideProbeSize / chunk + 2;
        ASSERT_GT(source.lag.size(), settled);
        const size_t worst = *std::max_element(source.lag.begin() + settled, source.lag.end());
        if (live)
          EXPECT_LE(worst, kPacketSize + 204 + chunk + garbage.size());
        else
          EXPECT_GT(worst, input.size() / 2);
      }
    }
  }
}

TEST(HostPacketLoopTest, ActionsRunBeforeTheirPacketAndLateOnesAfterTheLast) {
  gSeen.clear();
  const Bytes input = Join({Packet(100, 0), Packet(100, 1), Packet(100, 2), Packet(100, 3), Packet(100, 4)});
  PidRouter router;
  std::vector<std::string> log;
  ActionSchedule actions;
  actions.Packets = {1, 3, 3, 99};
  // Packet numbers count from 0. Action 0 sets the route before packet 1, so packets 1 and 2 are
  // recorded; action 2 clears it before packet 3, so 3 and 4 are not. Action 3 waits for packet
  // 99, which never comes, and runs after the last one.
  actions.Run = [&](size_t index) {
    log.push_back(std::to_string(index) + "@" + std::to_string(gSeen.size()));
    if (index == 0) router.Routes[100] = &RecordPacket;
    if (index == 2) router.Routes[100] = nullptr;
  };
  MemorySink sink;
  Play(input, router, sink, 188, actions);
  EXPECT_THAT(gSeen, ::testing::ElementsAre(1, 2));
  // Index@callbacks-so-far: both actions at 3 ran after packet 2, in order; 99 ran at the end.
  EXPECT_THAT(log, ::testing::ElementsAre("0@0", "1@2", "2@2", "3@2"));
}

TEST(HostPacketLoopTest, ARouteAddedByAnActionTakesEffectAtItsPacketAcrossBlocks) {
  gSeen.clear();
  const Bytes input = Packets(7000, 100);  // fill bytes wrap every 256 packets
  PidRouter router;
  ActionSchedule actions;
  actions.Packets = {5577};  // in the second block
  actions.Run = [&](size_t) { router.Routes[100] = &RecordPacket; };
  MemorySink sink;
  const StreamCounts counts = Play(input, router, sink, kBlockSize, actions);
  // Packet 5577 itself is already routed, which leaves 1423 calls. Its fill is 5577 modulo 256, or
  // 201, so the first byte seen shows that the route began neither early nor late.
  EXPECT_EQ(counts.Routed, 7000u - 5577u);
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(gSeen.front(), static_cast<uint8_t>(5577));
}

// A recording that changes transport stream within one run of packets: the
// follower starts anew on the new PAT, and the new PMT's PID is followed from
// the very next packet on.
TEST(HostPacketLoopTest, TheFollowerReadsTheNewTablesOfAChannelChangeAtOnce) {
  using testing::PatPacket;
  using testing::PmtPacket;
  constexpr uint8_t kMpeg2Video = 0x02;
  gSeen.clear();
  const Bytes input = Join({PatPacket(1, {{100, 256}}), PmtPacket(256, 100, {{kMpeg2Video, 512}}), Packet(512, 2),
                            Packet(512, 3), PatPacket(2, {{100, 300}}), PmtPacket(300, 100, {{kMpeg2Video, 600}}),
                            Packet(512, 6), Packet(600, 7), Packet(600, 8)});
  TChannelRecord tuned{};
  tuned.StreamID = 1;
  tuned.SID = 100;
  tuned.PMTPID = 256;
  tuned.VPID = 512;
  ChannelFollower follower(tuned, TuningOptions{});
  PidRouter router;
  router.Routes[512] = &RecordPacket;
  std::vector<ChannelChange> changes;
  ActionSchedule actions;
  actions.Follower = &follower;
  actions.OnChange = [&](const ChannelChange& change) {
    changes.push_back(change);
    router.Routes[512] = nullptr;
    router.Routes[change.Channel.VPID] = &RecordPacket;
  };
  MemorySink sink;
  Play(input, router, sink, kBlockSize, actions);
  EXPECT_EQ(sink.bytes, input);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Packet, 5u);
  EXPECT_EQ(changes[0].Why, "the PAT's transport stream id changed from 1 to 2");
  EXPECT_EQ(changes[0].Channel.PMTPID, 300);
  // The old video until the change, the new one from the packet after it.
  EXPECT_THAT(gSeen, ::testing::ElementsAre(2, 3, 7, 8));
}

class FailingSink : public ByteSink {
 public:
  // The first write already throws, and PlayStream has to let the error out to its caller.
  void Write(const uint8_t*, size_t) override { throw HostError("disk full"); }
};

TEST(HostPacketLoopTest, AWriteFailureStopsTheStream) {
  const Bytes input = Packets(10, 300);
  MemorySource source(input, kBlockSize);
  FailingSink sink;
  PidRouter router;
  EXPECT_THROW(PlayStream(source, sink, router, {}, nullptr), HostError);
}

// The plug-in's own patcher behind the callback, with a 16:9 entry whose VPID a zap changes.
PacketSwitch gZapSwitch;
bool AMBRELT_WINAPI PatchWithZapSwitch(uint8_t* packet) {
  PatchPacket(gZapSwitch, TsPacket(packet, kPacketSize));
  return true;
}

// A zap to a channel whose video is on another PID: the packets watched
// follow it, so the SPS the plug-in sets there counts as an aspect change of
// that PID, not as "other".
TEST(HostPacketLoopTest, TheWatchedPidsFollowAZapToAnotherVideoPid) {
  const auto access = [](uint16_t pid) {
    std::vector<testing::Packet> packets = testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), pid, 0);
    Bytes bytes;
    for (const testing::Packet& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
  };
  const Bytes first = access(0x100), second = access(0x200);
  const Bytes input = Join({first, second});
  TChannelRecord entry{};
  entry.PatchFlags = kPatchAspect16x9;
  entry.VPID = 0x100;
  PublishSelection(gZapSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  PidRouter router;
  router.Routes[0x100] = &PatchWithZapSwitch;
  uint16_t tunedVideo = 0x100;
  ActionSchedule actions;
  actions.Packets = {first.size() / kPacketSize};
  actions.Run = [&](size_t) {
    entry.VPID = tunedVideo = 0x200;
    PublishSelection(gZapSwitch, &entry, true, false);
    router.Routes[0x100] = nullptr;
    router.Routes[0x200] = &PatchWithZapSwitch;
  };
  actions.TunedPids = [&] { return std::pair<uint16_t, uint16_t>{tunedVideo, kNoWatchedPid}; };
  actions.AskedAspect = [] { return size_t{0}; };  // 16:9
  MemorySink sink;
  MemorySource source(input, kBlockSize);
  const StreamCounts counts = PlayStream(source, sink, router, actions, nullptr, /*countChanges=*/true, 0x100);
  EXPECT_EQ(counts.Changed.Aspect, 2u);
  EXPECT_EQ(counts.Changed.Other, 0u);
  EXPECT_EQ(counts.VideoPids, (std::vector<uint16_t>{0x100, 0x200}));
  EXPECT_EQ(counts.Video.Sps.AskedFates[0][0][static_cast<size_t>(SpsFate::kSet)], 2u);
}

}  // namespace
}  // namespace ambrelt::host
