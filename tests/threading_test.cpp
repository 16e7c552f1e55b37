// The packet callback on a streaming thread while the host's other calls
// arrive on another: no data race (run under ThreadSanitizer by the tsan
// preset), and every packet patched wholly under one selection.
#include "plugin/PluginState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "menu/PluginMenu.h"
#include "patching/PacketPatcher.h"
#include "support/OwnPluginState.h"
#include "support/PacketBuilder.h"
#include "support/RecordingWindow.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"

namespace ambrelt {
namespace {

using testing::BuildPacket;
using testing::Packet;
using testing::PacketShape;

constexpr size_t kPackets = 3'000'000;

// Two channels whose PIDs cross: the video PID of one is the audio PID of the
// other, so that a packet patched half under each would show.
constexpr uint16_t kPidX = 0x100;
constexpr uint16_t kPidY = 0x101;

TChannelRecord Channel(uint16_t sid, uint16_t vpid) {
  TChannelRecord record{};
  record.TunerType = kDvbS;
  record.Frequency = 12000;
  record.Symbolrate = 27500;
  record.SID = sid;
  record.VPID = vpid;
  return record;
}

TChannelRecord Entry(const TChannelRecord& channel, uint8_t flags, uint16_t apid) {
  TChannelRecord entry = channel;
  entry.PatchFlags = flags;
  entry.APID = apid;
  entry.AC3 = kAc3IsAc3;
  return entry;
}

const TChannelRecord kChannelA = Channel(1, kPidX);
const TChannelRecord kChannelB = Channel(2, kPidY);

// The first entry of each channel is its active one.
std::vector<TChannelRecord> Patches() {
  return {Entry(kChannelA, kPatchAspect16x9 | kPatchScrambledFlag, kPidY), Entry(kChannelA, kPatchAc3Pes, 0x102),
          Entry(kChannelB, kPatchAspect4x3 | kPatchAc3Pes, kPidX)};
}

std::vector<Packet> PacketMix() {
  std::vector<Packet> mix;
  for (uint16_t pid : {kPidX, kPidY}) {
    PacketShape video;
    video.pid = pid;
    video.aspectByte = 0x13;  // square pixels: 16:9 and 4:3 both show
    PacketShape audio = video;
    audio.sequenceHeader = false;
    audio.streamId = 0xC0;
    PacketShape continuation = video;
    continuation.start = false;
    continuation.pes = false;
    PacketShape foreign = audio;
    foreign.streamId = 0xBE;
    for (const PacketShape& shape : {continuation, foreign, video, audio, continuation})
      mix.push_back(BuildPacket(shape).bytes);
  }
  return mix;
}

// Every result a packet may have under any one selection the control side publishes.
std::set<Packet> PossibleResults(const Packet& original) {
  std::set<Packet> results;
  const std::vector<TChannelRecord> list = Patches();
  for (const TChannelRecord* active : {&list[0], &list[2], static_cast<const TChannelRecord*>(nullptr)}) {
      for (bool enabled : {true, false}) {
        for (bool wait : {true, false}) {
          PacketSwitch packetSwitch;
          PublishSelection(packetSwitch, active, enabled, wait);
          Packet packet = original;
          PatchPacket(packetSwitch, packet);
          results.insert(packet);
      }
    }
  }
  return results;
}

// H.264 on kPidX, its SPS cut before the aspect: the first packet stays as it
// is, the second gets channel A's 16:9 only when both packets came under the
// same selection of A; a new selection between them drops the cut SPS.
struct SplitSps {
  std::vector<Packet> packets;
  Packet edited;  // the second packet as A's 16:9 leaves it
};
SplitSps SplitH264() {
  constexpr uint8_t kCutBeforeAspect = 154;
  SplitSps split;
  const std::vector<Packet> all = testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), kPidX,
                                                        kCutBeforeAspect);
  split.packets = {all[0], all[1]};
  const std::vector<TChannelRecord> list = Patches();
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &list[0], /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  Packet first = all[0];
  split.edited = all[1];
  PatchPacket(packetSwitch, first);
  PatchPacket(packetSwitch, split.edited);
  return split;
}

TEST(ThreadingTest, StreamingThreadSeesWholeSelectionsOnly) {
  testing::RecordingWindow window;
  StandInMenu* hostMenu = StandInCreateMenu();
  testing::OwnPluginState own;
  PluginState& state = own.State;
  AttachWindow(state, window.Handle());
  AttachMenu(state, hostMenu);

  std::vector<Packet> mix = PacketMix();
  std::vector<std::set<Packet>> possible;
  for (const Packet& packet : mix) possible.push_back(PossibleResults(packet));
  const SplitSps split = SplitH264();
  ASSERT_NE(split.edited, split.packets[1]);
  for (const Packet& packet : split.packets) {
    mix.push_back(packet);
    possible.push_back(PossibleResults(packet));
  }
  possible.back().insert(split.edited);

  std::atomic<bool> streaming{true};
  std::atomic<size_t> impossible{0};
  std::atomic<size_t> changed{0};
  std::atomic<size_t> splitEdited{0};
  std::thread streamer([&] {
    for (size_t i = 0; i < kPackets; ++i) {
      const size_t kind = i % mix.size();
      Packet packet = mix[kind];
      EXPECT_TRUE(state.Callback(packet.data()));
      if (!possible[kind].count(packet)) impossible.fetch_add(1, std::memory_order_relaxed);
      if (packet != mix[kind]) changed.fetch_add(1, std::memory_order_relaxed);
      if (kind == mix.size() - 1 && packet == split.edited) splitEdited.fetch_add(1, std::memory_order_relaxed);
    }
    streaming = false;
  });

  // The user-interface thread: tunes, clicks, stops and reloads while packets flow.
  size_t rounds = 0;
  while (streaming) {
    if (rounds % 7 == 0) {
      AttachWindow(state, window.Handle());
      state.PatchList = Patches();
    }
    const TChannelRecord& channel = rounds % 2 ? kChannelA : kChannelB;
    HandleEvent(state, kEventTuned, &channel);
    ClickMenuItem(state, kMenuCommandId);
    ClickMenuItem(state, kMenuCommandId);
    if (rounds % 3 == 0) ClickMenuItem(state, kMenuCommandId);
    if (rounds % 5 == 0) ResetPatching(state);
    HandleEvent(state, kEventStop, nullptr);
    HandleEvent(state, kEventTuned, &channel);
    ++rounds;
  }
  streamer.join();

  EXPECT_EQ(impossible.load(), 0u);
  EXPECT_GT(changed.load(), 0u);  // the selections did reach the streaming thread
  EXPECT_GT(splitEdited.load(), 0u);  // and so did a cut SPS, followed into its next packet
  EXPECT_GT(rounds, 1u);
  EXPECT_FALSE(window.Messages.empty());
  HandleEvent(state, kEventCleanUp, nullptr);
  StandInDestroyMenu(hostMenu);
}

}  // namespace
}  // namespace ambrelt
