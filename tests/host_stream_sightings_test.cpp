// What probe sees on one stream: stream ids, AC-3 payloads, sequence headers.
#include "host/tuning/StreamSightings.h"

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/probe/Probe.h"
#include "patching/PacketPatcher.h"
#include "support/PacketBuilder.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"

namespace ambrelt::host {
namespace {

using testing::BuildPacket;
using testing::Packet;
using testing::PacketShape;

void See(StreamSightings& seen, Packet packet, bool video) { Observe(seen, ConstTsPacket(packet.data(), 188), video); }

// An audio PES start whose payload opens with first, second.
Packet AudioStart(uint8_t streamId, uint8_t first, uint8_t second, uint8_t pesHeaderLength = 5) {
  PacketShape shape;
  shape.streamId = streamId;
  shape.sequenceHeader = false;
  shape.pesHeaderLength = pesHeaderLength;
  Packet p = BuildPacket(shape).bytes;
  const size_t payload = 4 + 9 + pesHeaderLength;
  if (payload + 1 < 188) {
    p[payload] = first;
    p[payload + 1] = second;
  }
  return p;
}

// The frame a payload opens with: AC-3 and E-AC-3 share the sync word and
// differ by bsid (the sixth byte's top 5 bits); ADTS has 12 bits of sync and
// layer 00, where MPEG audio has layer 01 to 11.
TEST(HostStreamSightingsTest, FramesTheAudioPayloadsOpenWith) {
  struct Case {
    const char* Name;
    uint8_t First, Second, Sixth;
    uint64_t Ac3, Eac3, Adts;
  };
  const Case cases[] = {
      {"AC-3, bsid 8", 0x0B, 0x77, 8 << 3, 1, 0, 0},
      {"AC-3, bsid 10", 0x0B, 0x77, 10 << 3, 1, 0, 0},
      {"E-AC-3, bsid 11", 0x0B, 0x77, 11 << 3, 0, 1, 0},
      {"E-AC-3, bsid 16", 0x0B, 0x77, 16 << 3, 0, 1, 0},
      {"ADTS, MPEG-4", 0xFF, 0xF1, 0x50, 0, 0, 1},
      {"ADTS, MPEG-2, no CRC", 0xFF, 0xF9, 0x50, 0, 0, 1},
      {"MPEG-1 layer II", 0xFF, 0xFD, 0x50, 0, 0, 0},
      {"MPEG-2 layer III", 0xFF, 0xF3, 0x50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Packet p = AudioStart(0xC0, c.First, c.Second);
    p[4 + 9 + 5 + 5] = c.Sixth;  // the payload starts after 9 PES header bytes and 5 of header data
    StreamSightings seen;
    See(seen, p, false);
    EXPECT_EQ(seen.Ac3Payloads, c.Ac3) << c.Name;
    EXPECT_EQ(seen.Eac3Payloads, c.Eac3) << c.Name;
    EXPECT_EQ(seen.AdtsPayloads, c.Adts) << c.Name;
  }
}

TEST(HostStreamSightingsTest, AudioStreamIdsAndAc3Payloads) {
  struct Case {
    const char* Name;
    std::vector<Packet> Packets;
    std::vector<uint8_t> Ids;
    uint64_t Checked, Ac3;
    bool Ac3UnderMpegId;
  };
  const Case cases[] = {
      {"AC-3 under an MPEG-audio id", {AudioStart(0xC0, 0x0B, 0x77), AudioStart(0xC0, 0x0B, 0x77)}, {0xC0}, 2, 2, true},
      {"AC-3 under private stream 1", {AudioStart(0xBD, 0x0B, 0x77)}, {0xBD}, 1, 1, false},
      {"AC-3 under the extended stream id", {AudioStart(0xFD, 0x0B, 0x77)}, {0xFD}, 1, 1, false},
      {"MPEG audio", {AudioStart(0xC0, 0xFF, 0xFD)}, {0xC0}, 1, 0, false},
      {"ids in the order seen, once each", {AudioStart(0xC1, 1, 2), AudioStart(0xBD, 1, 2), AudioStart(0xC1, 1, 2)},
       {0xC1, 0xBD}, 3, 0, false},
      // 4 + 9 + 174 = 187: one payload byte left, too few for the sync word.
      {"payload past the packet", {AudioStart(0xC0, 0x0B, 0x77, 174)}, {0xC0}, 0, 0, false},
  };
  for (const Case& c : cases) {
    StreamSightings seen;
    for (const Packet& p : c.Packets) See(seen, p, false);
    EXPECT_EQ(seen.Eac3Payloads, 0u) << c.Name;
    EXPECT_EQ(seen.StreamIds, c.Ids) << c.Name;
    EXPECT_EQ(seen.PesStarts, c.Packets.size()) << c.Name;
    EXPECT_EQ(seen.PayloadChecked, c.Checked) << c.Name;
    EXPECT_EQ(seen.Ac3Payloads, c.Ac3) << c.Name;
    EXPECT_EQ(Ac3UnderMpegAudioId(seen), c.Ac3UnderMpegId) << c.Name;
  }
}

TEST(HostStreamSightingsTest, PacketsWithoutPesStartOrPayloadCountOnly) {
  StreamSightings seen;
  PacketShape continuation;
  continuation.start = false;
  continuation.pes = false;
  See(seen, BuildPacket(continuation).bytes, true);
  PacketShape adaptationOnly;
  adaptationOnly.payload = false;
  adaptationOnly.adaptationLength = 183;
  See(seen, BuildPacket(adaptationOnly).bytes, true);
  PacketShape overlong;  // an adaptation length that runs past the packet leaves no payload
  overlong.adaptationLength = 200;
  See(seen, BuildPacket(overlong).bytes, true);
  EXPECT_EQ(seen.Packets, 3u);
  EXPECT_EQ(seen.PesStarts, 0u);
  EXPECT_FALSE(seen.FirstSequenceHeader);
}

TEST(HostStreamSightingsTest, FirstSequenceHeaderAtPesStart) {
  PacketShape shape;
  shape.aspectByte = 0x33;  // 16:9, 25 frames/s
  StreamSightings seen;
  See(seen, BuildPacket(shape).bytes, true);
  shape.aspectByte = 0x24;  // a later header does not replace the first
  See(seen, BuildPacket(shape).bytes, true);
  ASSERT_TRUE(seen.FirstSequenceHeader);
  EXPECT_EQ(seen.FirstSequenceHeader->Width, 720);
  EXPECT_EQ(seen.FirstSequenceHeader->Height, 576);
  EXPECT_EQ(AspectName(seen.FirstSequenceHeader->AspectCode), "16:9");
  EXPECT_EQ(FrameRateName(seen.FirstSequenceHeader->FrameRateCode), "25");
  EXPECT_EQ(seen.SequenceHeadersReachable, 2u);
  EXPECT_EQ(seen.StreamIds, std::vector<uint8_t>{0xE0});
}

// A header whose start code ends one packet and whose size and aspect open the next.
TEST(HostStreamSightingsTest, SequenceHeaderSplitAcrossPackets) {
  for (size_t split = 1; split <= 7; ++split) {
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x24};  // 320 x 240, 4:3, 29.97
    PacketShape first;
    first.start = false;
    first.pes = false;
    Packet a = BuildPacket(first).bytes, b = BuildPacket(first).bytes;
    for (size_t i = 0; i < split; ++i) a[188 - split + i] = header[i];
    for (size_t i = split; i < sizeof header; ++i) b[4 + i - split] = header[i];
    StreamSightings seen;
    See(seen, a, true);
    EXPECT_FALSE(seen.FirstSequenceHeader) << split;
    See(seen, b, true);
    ASSERT_TRUE(seen.FirstSequenceHeader) << split;
    EXPECT_EQ(seen.FirstSequenceHeader->Width, 320) << split;
    EXPECT_EQ(seen.FirstSequenceHeader->Height, 240) << split;
    EXPECT_EQ(AspectName(seen.FirstSequenceHeader->AspectCode), "4:3") << split;
    EXPECT_EQ(FrameRateName(seen.FirstSequenceHeader->FrameRateCode), "29.97") << split;
    EXPECT_EQ(seen.SequenceHeadersReachable, 0u) << split;
    EXPECT_EQ(SequenceHeadersInside(seen), 1u) << split;
  }
}

// Every header counted once: one at a PES start, two inside a continuation
// packet, one split across it and the next; the aspects disagree.
TEST(HostStreamSightingsTest, EverySequenceHeaderCounted) {
  const uint8_t narrow[] = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x24};  // 4:3
  PacketShape continuation;
  continuation.start = false;
  continuation.pes = false;
  Packet a = BuildPacket(continuation).bytes, b = BuildPacket(continuation).bytes;
  for (size_t i = 0; i < 8; ++i) {
    a[20 + i] = narrow[i];
    a[100 + i] = narrow[i];
  }
  for (size_t i = 0; i < 3; ++i) a[185 + i] = narrow[i];
  for (size_t i = 3; i < 8; ++i) b[4 + i - 3] = narrow[i];
  PacketShape wideStart;
  wideStart.aspectByte = 0x33;  // 16:9, 25 Hz
  StreamSightings seen;
  See(seen, BuildPacket(wideStart).bytes, true);
  See(seen, a, true);
  See(seen, b, true);
  EXPECT_EQ(seen.SequenceHeaders, 4u);
  EXPECT_EQ(seen.SequenceHeadersReachable, 1u);
  EXPECT_EQ(seen.SequenceHeadersCut, 0u);
  EXPECT_TRUE(MixedAspect(seen));

  StreamSightings same;
  See(same, a, true);
  See(same, b, true);
  EXPECT_EQ(same.SequenceHeaders, 3u);
  EXPECT_FALSE(MixedAspect(same));
}

// A video PES start after an adaptation field of adaptationLength bytes, its
// sequence header gap bytes after the PES header; what the packet's end cuts
// off continues in a second packet.
std::pair<Packet, Packet> PesStartOverTwoPackets(uint8_t adaptationLength, uint8_t gap) {
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x21, 0x21, 0x21, 0x21};
  pes.insert(pes.end(), gap, 0x42);
  pes.insert(pes.end(), {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33});  // 720 x 576, 16:9
  PacketShape head;
  head.adaptationLength = adaptationLength;
  head.pes = false;
  PacketShape rest;
  rest.start = false;
  rest.pes = false;
  Packet a = BuildPacket(head).bytes, b = BuildPacket(rest).bytes;
  const size_t payload = 5u + adaptationLength;
  for (size_t i = 0; i < pes.size(); ++i) (payload + i < 188 ? a[payload + i] : b[4 + payload + i - 188]) = pes[i];
  return {a, b};
}

// Where a header lies decides whether the plug-in reaches it: the PES
// payload's start with the aspect byte at 187 at the latest.
TEST(HostStreamSightingsTest, SequenceHeadersCountedByWhereTheyLie) {
  struct Case {
    const char* Name;
    uint8_t AdaptationLength, Gap;
    uint64_t Reachable, Cut, Inside;
  };
  const Case cases[] = {
      {"aspect byte at 187", 161, 0, 1, 0, 0},
      {"aspect byte in the next packet", 162, 0, 0, 1, 0},
      {"start code cut by the packet's end", 166, 0, 0, 1, 0},
      {"after other payload bytes", 0, 10, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const auto [a, b] = PesStartOverTwoPackets(c.AdaptationLength, c.Gap);
    StreamSightings seen;
    See(seen, a, true);
    See(seen, b, true);
    EXPECT_EQ(seen.SequenceHeaders, 1u) << c.Name;
    EXPECT_EQ(seen.SequenceHeadersReachable, c.Reachable) << c.Name;
    EXPECT_EQ(seen.SequenceHeadersCut, c.Cut) << c.Name;
    EXPECT_EQ(SequenceHeadersInside(seen), c.Inside) << c.Name;
    EXPECT_EQ(seen.ReachableAspects[video::kAspectCode16x9], c.Reachable) << c.Name;
  }
}

TEST(HostStreamSightingsTest, SequenceHeadersTextNamesEachReason) {
  StreamSightings seen;
  for (const auto& [adaptation, gap] : {std::pair<uint8_t, uint8_t>{0, 0}, {162, 0}, {162, 0}, {0, 10}}) {
    const auto [a, b] = PesStartOverTwoPackets(adaptation, gap);
    See(seen, a, true);
    See(seen, b, true);
  }
  EXPECT_EQ(SequenceHeadersText(seen),
            "1 of 4 sequence headers is within the plug-in's reach (starting a video PES packet's payload, with the "
            "aspect byte in the same packet); the plug-in leaves the other 3 as they are: 2 cut by the packet's end "
            "(the aspect byte is in the next packet), 1 inside a PES packet (after other bytes of its payload)");
}

TEST(HostStreamSightingsTest, NoSequenceHeaderLookedForOnAudio) {
  StreamSightings seen;
  See(seen, BuildPacket(PacketShape{}).bytes, false);
  EXPECT_FALSE(seen.FirstSequenceHeader);
}

}  // namespace
// What the host counts for one SPS, met as the patcher meets it: the same
// fixtures as the patcher's table, with the fate the patcher's rows show.
TEST(HostSpsSightingsTest, FatesFollowThePatcher) {
  using namespace ambrelt::testing;
  struct Case {
    const char* Name;
    const char* Sps;
    uint8_t Adaptation;  // the first packet's adaptation field: cuts the SPS at the packet's end
    bool Wide;
    bool Gap;            // the second packet's counter skips one
    SpsFate Fate;
  };
  const Case cases[] = {
      {"table value to 16:11", kSpsX264Interlaced, 0, true, false, SpsFate::kSet},
      {"already 4:3", kSpsX264Interlaced, 0, false, false, SpsFate::kAlready},
      {"no aspect information", kSpsX264NoAspect, 0, true, false, SpsFate::kNoAspectInfo},
      {"no table value near 4:3 at 1920x1080", kSpsX264Cropped, 0, false, false, SpsFate::kNoTableValue},
      {"an escape byte would change", kSpsMadeNeedsEscape, 0, true, false, SpsFate::kEscapeWouldChange},
      {"split before the aspect", kSpsX264Interlaced, 154, true, false, SpsFate::kSet},
      {"split, then a counter gap", kSpsX264Interlaced, 154, true, true, SpsFate::kCounterGap},
      {"HEVC table value to 16:11", kSpsX265SubLayers, 0, true, false, SpsFate::kSet},
  };
  for (const Case& c : cases) {
    std::vector<testing::Packet> packets = testing::VideoPackets(testing::AccessUnit(c.Sps), 0x100, c.Adaptation);
    if (c.Gap) packets[1][3] = static_cast<uint8_t>((packets[1][3] & 0xF0) | ((packets[1][3] + 1) & 0x0F));
    StreamSightings seen;
    for (const testing::Packet& p : packets) See(seen, p, true);
    const video::VideoCodec codec =
        c.Sps == kSpsX265SubLayers ? video::VideoCodec::kHevc : video::VideoCodec::kH264;
    EXPECT_EQ(seen.Sps.Seen[CodecIndex(codec)], 1u) << c.Name;
    EXPECT_EQ(seen.Sps.Fates[CodecIndex(codec)][WantedIndex(c.Wide)][static_cast<size_t>(c.Fate)], 1u) << c.Name;
  }
}


// SPSs the patcher does not reach: in the packet after the PES start, with
// the start code cut by the packet's end, or after a slice. Each counted
// once, with its reason, and read for probe.
TEST(HostSpsSightingsTest, SpsElsewhereCountedOnce) {
  using namespace ambrelt::testing;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Es;
    uint8_t Adaptation;  // the first packet's adaptation field: where the packet's end cuts
    video::VideoCodec Codec;
    bool PcrPacketBetween = false;  // a packet of the PID with an adaptation field alone after the first
  };
  std::vector<uint8_t> afterSlice = AccessUnit(kSpsX264Interlaced);
  // A slice between the delimiter and the SPS: 14 bytes of PES header, 6 of the delimiter.
  const std::vector<uint8_t> slice = Hex("0000000165888400");
  afterSlice.insert(afterSlice.begin() + 20, slice.begin(), slice.end());
  const Case cases[] = {
      {"in the next packet", AccessUnit(kSpsX264Interlaced), 164, video::VideoCodec::kH264},
      {"start code cut after 00 00 00", AccessUnit(kSpsX264Interlaced), 161, video::VideoCodec::kH264},
      {"HEVC, cut inside its two-byte header", AccessUnit(kSpsX265SubLayers), 158, video::VideoCodec::kHevc},
      {"after a slice", afterSlice, 0, video::VideoCodec::kH264},
      {"start code cut, then a packet without payload", AccessUnit(kSpsX264Interlaced), 161,
       video::VideoCodec::kH264, true},
  };
  for (const Case& c : cases) {
    StreamSightings seen;
    std::vector<testing::Packet> packets = testing::VideoPackets(c.Es, 0x100, c.Adaptation);
    if (c.PcrPacketBetween) {
      testing::Packet pcr = packets[1];
      pcr[3] = static_cast<uint8_t>(0x20 | (pcr[3] & 0x0F));  // adaptation field only, no payload
      pcr[4] = 183;
      packets.insert(packets.begin() + 1, pcr);
    }
    for (const testing::Packet& p : packets) See(seen, p, true);
    const size_t codec = CodecIndex(c.Codec);
    EXPECT_EQ(seen.Sps.Seen[codec] + seen.Sps.Seen[1 - codec], 1u) << c.Name;
    for (size_t wanted = 0; wanted < kWanted; ++wanted)
      EXPECT_EQ(seen.Sps.Fates[codec][wanted][static_cast<size_t>(SpsFate::kNotAtPesStart)], 1u) << c.Name;
    EXPECT_TRUE(seen.Sps.First) << c.Name;
  }
}

// In a run the aspect asked changes between SPSs: each is counted under the
// aspect asked as it passed, or as not asked.
TEST(HostSpsSightingsTest, EachSpsUnderTheAspectAskedAsItPassed) {
  StreamSightings seen;
  const std::vector<testing::Packet> packets =
      testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), 0x100, 0);
  for (size_t asked : {WantedIndex(true), WantedIndex(false), kNotAsked, WantedIndex(true)}) {
    seen.Sps.Asked = asked;
    for (const testing::Packet& p : packets) See(seen, p, true);
  }
  const auto& fates = seen.Sps.AskedFates[CodecIndex(video::VideoCodec::kH264)];
  EXPECT_EQ(fates[WantedIndex(true)][static_cast<size_t>(SpsFate::kSet)], 2u);
  EXPECT_EQ(fates[WantedIndex(false)][static_cast<size_t>(SpsFate::kAlready)], 1u);
  EXPECT_EQ(seen.Sps.NotAsked[CodecIndex(video::VideoCodec::kH264)], 1u);
  EXPECT_EQ(seen.Sps.Seen[CodecIndex(video::VideoCodec::kH264)], 4u);
}

// An SPS whose fields go on in the next packet, as the plug-in follows it:
// a tune or click before that packet ends the attempt (counted under what was
// asked as it began), and so does the end of the stream.
TEST(HostSpsSightingsTest, AnSpsCutAtThePacketsEndMeetsAnEventOrTheEnd) {
  const std::vector<testing::Packet> split =
      testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), 0x100, 154);
  const size_t h264 = CodecIndex(video::VideoCodec::kH264), wide = WantedIndex(true);
  const auto fate = [](SpsFate f) { return static_cast<size_t>(f); };
  {
    StreamSightings seen;
    AskAspect(seen.Sps, kNotAsked);
    See(seen, split[0], true);
    AskAspect(seen.Sps, wide);  // the click that turns patching on
    See(seen, split[1], true);
    EXPECT_EQ(seen.Sps.NotAsked[h264], 1u);
    EXPECT_EQ(seen.Sps.AskedFates[h264][wide][fate(SpsFate::kSet)], 0u);
    EXPECT_EQ(seen.Sps.Fates[h264][wide][fate(SpsFate::kEventBetween)], 1u);
    EXPECT_TRUE(seen.Sps.AspectBytes.none());
  }
  {
    StreamSightings seen;
    AskAspect(seen.Sps, wide);
    See(seen, split[0], true);
    EndSps(seen.Sps);
    EXPECT_EQ(seen.Sps.AskedFates[h264][wide][fate(SpsFate::kCounterGap)], 1u);
    EXPECT_EQ(seen.Sps.Seen[h264], 1u);
  }
}

// The host ends the following of a cut SPS exactly where the plug-in does:
// each control call between its two packets is an AskAspect to the host and
// a call of the switch to the plug-in; the plug-in writes the aspect only
// where the host counts it set, at the bytes the host marks.
TEST(HostSpsSightingsTest, TheHostEndsACutSpsWhereThePlugInDoes) {
  const std::vector<testing::Packet> split =
      testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), 0x100, 154);
  const size_t h264 = CodecIndex(video::VideoCodec::kH264), wide = WantedIndex(true);
  TChannelRecord entry{};
  entry.VPID = 0x100;
  entry.PatchFlags = kPatchAspect16x9;
  struct Case {
    const char* name;
    std::function<void(PacketSwitch&)> plugin;  // the calls between the two packets
    std::vector<size_t> asked;                   // the same calls, as the host's AskAspect
    bool secondPacket;                           // false: a stop, after which no packet comes
    SpsFate fate;
  };
  const Case cases[] = {
      {"nothing between", [](PacketSwitch&) {}, {}, true, SpsFate::kSet},
      {"two clicks, off and on", [](PacketSwitch& ps) { TogglePatchingEnabled(ps); TogglePatchingEnabled(ps); },
       {kNotAsked, wide}, true, SpsFate::kEventBetween},
      {"a tune to the channel already tuned", [](PacketSwitch& ps) { NoteControlCall(ps); }, {wide}, true,
       SpsFate::kEventBetween},
      {"a stop", [](PacketSwitch& ps) { PublishSelection(ps, nullptr, true, false); }, {kNotAsked}, false,
       SpsFate::kEventBetween},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PacketSwitch packetSwitch;
    PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
    StreamSightings seen;
    AskAspect(seen.Sps, wide);
    testing::Packet first = split[0], second = split[1];
    See(seen, first, true);
    PatchPacket(packetSwitch, TsPacket(first.data(), kPacketSize));
    test.plugin(packetSwitch);
    for (size_t asked : test.asked) AskAspect(seen.Sps, asked);
    if (test.secondPacket) {
      See(seen, second, true);
      const std::bitset<kPacketSize> marked = seen.Sps.AspectBytes;
      const testing::Packet before = second;
      PatchPacket(packetSwitch, TsPacket(second.data(), kPacketSize));
      for (size_t at = 0; at < kPacketSize; ++at) EXPECT_EQ(before[at] != second[at], marked.test(at)) << "byte " << at;
    }
    EndSps(seen.Sps);
    EXPECT_EQ(first, split[0]);
    EXPECT_EQ(second != split[1], test.fate == SpsFate::kSet);
    EXPECT_EQ(seen.Sps.AskedFates[h264][wide][static_cast<size_t>(test.fate)], 1u);
    EXPECT_EQ(seen.Sps.Seen[h264], 1u);
  }
}

}  // namespace ambrelt::host

namespace ambrelt::host {
namespace {

// A video packet whose payload holds bytes at offset 20, 0xFF around them.
testing::Packet PayloadWith(std::vector<uint8_t> bytes, size_t at = 20) {
  testing::Packet p{};
  p.fill(0xFF);
  p[0] = 0x47, p[1] = 0x01, p[2] = 0x00, p[3] = 0x10;  // PID 256, payload only, no PES start
  for (size_t i = 0; i < bytes.size() && at + i < p.size(); ++i) p[at + i] = bytes[i];
  return p;
}

// Active format descriptions after an MPEG-2 user-data start code and after
// H.264's T.35 code for the UK; the identifier alone, a cleared flag, or a
// description the packet's end cuts count nothing.
TEST(HostStreamSightingsTest, ActiveFormatDescriptions) {
  struct Case {
    const char* Name;
    testing::Packet Packet;
    int Code;  // -1: none counted
  };
  const Case cases[] = {
      {"MPEG-2 user data", PayloadWith({0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41, 0xFF}), 15},
      {"MPEG-2 user data, 4:3 protected", PayloadWith({0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41, 0xF9}), 9},
      {"H.264 SEI", PayloadWith({0, 0, 1, 0x06, 0x04, 0x09, 0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', 0x41, 0xFE}), 14},
      {"the flag cleared", PayloadWith({0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x01, 0xFF}), -1},
      {"no start code before it", PayloadWith({0x12, 0x34, 0x56, 0x78, 'D', 'T', 'G', '1', 0x41, 0xFF}), -1},
      {"cut by the packet's end", PayloadWith({0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41}, 179), -1},
  };
  for (const Case& c : cases) {
    StreamSightings seen;
    ObserveAfd(seen, ConstTsPacket(c.Packet.data(), 188));
    EXPECT_EQ(AfdCount(seen), c.Code < 0 ? 0u : 1u) << c.Name;
    if (c.Code >= 0) {
      EXPECT_EQ(seen.AfdCodes[static_cast<size_t>(c.Code)], 1u) << c.Name;
    }
  }
}

}  // namespace
}  // namespace ambrelt::host

namespace ambrelt::host {
namespace {

// The remux named where nothing changes in place: the ratio the plug-in's
// chooser takes for the first SPS's size (a table value where one shows the
// wanted aspect, else the exact ratio), and the codec's filter.
TEST(HostSpsSightingsTest, OfflineFixNamesTheChoosersRatio) {
  struct Case {
    video::VideoCodec Codec;
    uint32_t Width, Height;
    bool Wide;
    const char* Fix;
  };
  const Case cases[] = {
      {video::VideoCodec::kH264, 720, 576, true, "h264_metadata=sample_aspect_ratio=16/11"},
      {video::VideoCodec::kHevc, 720, 576, false, "hevc_metadata=sample_aspect_ratio=12/11"},
      {video::VideoCodec::kH264, 1440, 1080, true, "h264_metadata=sample_aspect_ratio=4/3"},
      {video::VideoCodec::kH264, 1280, 720, false, "h264_metadata=sample_aspect_ratio=3/4"},
  };
  for (const Case& c : cases) {
    SpsSightings s;
    s.First = SpsShape{c.Codec, c.Width, c.Height, {1, 1}};
    EXPECT_EQ(OfflineFixText(s, c.Wide),
              std::string("to fix it offline: ffmpeg -i in.ts -c copy -bsf:v ") + c.Fix + " out.ts")
        << c.Width << "x" << c.Height;
  }
  EXPECT_EQ(OfflineFixText(SpsSightings{}, true), "");  // no SPS read: nothing to say
}

}  // namespace
}  // namespace ambrelt::host
