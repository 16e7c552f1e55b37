// Before and after as play tells them, over packets the plug-in's own patcher edits.
#include "host/play/FieldPairs.h"

#include <vector>

#include <gtest/gtest.h>

#include "host/tuning/StreamSightings.h"
#include "patching/PacketPatcher.h"
#include "support/PacketBuilder.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"

namespace ambrelt::host {
namespace {

constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;

// The packets through the patcher under entry, each noted as the host's loop notes it.
FieldPairs Played(std::vector<testing::Packet> packets, const TChannelRecord& entry, size_t asked) {
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  StreamSightings video, audio;
  AskAspect(video.Sps, asked);
  FieldPairs pairs;
  for (testing::Packet& packet : packets) {
    const testing::Packet before = packet;
    PatchPacket(packetSwitch, TsPacket(packet.data(), kPacketSize));
    const ConstTsPacket seen(before.data(), kPacketSize);
    if (Pid(seen) == kVideoPid) {
      Observe(video, seen, /*lookForSequenceHeader=*/true);
      NoteVideoPair(pairs, kVideoPid, before.data(), packet.data(), video.Sps);
    } else {
      Observe(audio, seen, /*lookForSequenceHeader=*/false);
      NoteAudioPair(pairs, kAudioPid, before.data(), packet.data());
    }
  }
  return pairs;
}

TChannelRecord Entry(uint8_t patchFlags) {
  TChannelRecord entry{};
  entry.VPID = kVideoPid;
  entry.APID = kAudioPid;
  entry.AC3 = 1;
  entry.PatchFlags = patchFlags;
  return entry;
}

// An SPS whole in its packet, and one the packet's end cuts before its
// aspect (read again with the bytes that passed): 12:11 at 720x576 becomes
// 16:11 for 16:9, and stays for 4:3, which it shows already.
TEST(HostFieldPairsTest, SpsAspectBeforeAndAfter) {
  struct Case {
    const char* Name;
    uint8_t Adaptation;  // the first packet's adaptation field: where the packet's end cuts the SPS
    uint8_t Patch;
    const char* Line;
  };
  const Case cases[] = {
      {"whole, 16:9", 0, kPatchAspect16x9,
       "video PID 256 (0x0100): sample aspect 12:11 (display 4:3) -> 16:11 (display 16:9) in 1 H.264 sequence "
       "parameter set"},
      {"cut, 16:9", 154, kPatchAspect16x9,
       "video PID 256 (0x0100): sample aspect 12:11 (display 4:3) -> 16:11 (display 16:9) in 1 H.264 sequence "
       "parameter set"},
      {"whole, 4:3", 0, kPatchAspect4x3,
       "video PID 256 (0x0100): sample aspect 12:11 (display 4:3) as it was in 1 H.264 sequence parameter set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FieldPairs pairs =
        Played(testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), kVideoPid, c.Adaptation),
               Entry(c.Patch), WantedIndex(c.Patch == kPatchAspect16x9));
    ASSERT_EQ(pairs.Sps.size(), 1u);
    EXPECT_EQ(pairs.Sps[0].Count, 1u);
    EXPECT_EQ(FieldPairsText(pairs), std::vector<std::string>{c.Line});
    const nlohmann::json video = FieldPairsJson(pairs)["video"][0];
    EXPECT_EQ(video["before"]["sample_aspect"], "12:11");
    EXPECT_EQ(video["after"]["display"], c.Patch == kPatchAspect16x9 ? "16:9" : "4:3");
  }
}

// MPEG-2 sequence headers at video PES starts and the audio's PES starts,
// counted per pair; a header inside the payload, which the plug-in leaves,
// is no pair.
TEST(HostFieldPairsTest, SequenceHeadersAndStreamIds) {
  testing::PacketShape header;
  testing::PacketShape inside;
  inside.gapBeforeSequenceHeader = 4;
  testing::PacketShape sound;
  sound.pid = kAudioPid;
  sound.streamId = 0xC0;
  sound.sequenceHeader = false;
  const std::vector<testing::Packet> packets = {testing::BuildPacket(header).bytes, testing::BuildPacket(inside).bytes,
                                                testing::BuildPacket(sound).bytes, testing::BuildPacket(header).bytes,
                                                testing::BuildPacket(sound).bytes};
  const FieldPairs pairs = Played(packets, Entry(kPatchAspect16x9 | kPatchAc3Pes), WantedIndex(true));
  EXPECT_EQ(FieldPairsText(pairs), (std::vector<std::string>{
                                       "video PID 256 (0x0100): aspect 4:3 -> 16:9 in 2 sequence headers",
                                       "audio PID 257 (0x0101): stream id 0xC0 -> 0xBD in 2 PES packets"}));
  const nlohmann::json json = FieldPairsJson(pairs);
  EXPECT_EQ(json["audio"][0]["before"], 0xC0);
  EXPECT_EQ(json["audio"][0]["after"], 0xBD);
  EXPECT_EQ(json["video"][0]["codec"], "mpeg2");
}

}  // namespace
}  // namespace ambrelt::host
