// The follower over sequences of PATs and PMTs: a viewer re-tunes only when
// the tuned service's channel changes, never for the services beside it.
#include "host/tuning/ChannelFollower.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PsiPackets.h"

namespace ambrelt::host {
namespace {

using testing::PatPacket;
using testing::PmtPacket;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kMpeg2Video = 0x02;
constexpr uint8_t kMpeg2Audio = 0x04;
constexpr uint16_t kTsid = 1;

// Three services, each with its PMT on its own PID.
Bytes Pmt1(uint8_t version = 0, uint16_t video = 0x101) {
  return PmtPacket(0x100, 1, {{kMpeg2Video, video}, {kMpeg2Audio, 0x102}}, 0, version);
}
Bytes Pmt2() { return PmtPacket(0x200, 2, {{kMpeg2Video, 0x201}, {kMpeg2Audio, 0x202}}); }
Bytes Pmt3() { return PmtPacket(0x300, 3, {{kMpeg2Audio, 0x302}}); }
Bytes Pat12(uint8_t version) { return PatPacket(kTsid, {{1, 0x100}, {2, 0x200}}, 0, version); }
Bytes Pat1(uint8_t version) { return PatPacket(kTsid, {{1, 0x100}}, 0, version); }
Bytes Pat2(uint8_t version) { return PatPacket(kTsid, {{2, 0x200}}, 0, version); }

// Section number of last of a PAT of tsid: a PAT of many services spans sections.
Bytes PatPart(uint8_t number, uint8_t last, std::initializer_list<testing::PsiEntry> programmes, uint8_t version) {
  Bytes packet = PatPacket(kTsid, programmes, 0, version);
  // Byte 5 starts the section (after the pointer field); section_number and last_section_number are its 7th and 8th.
  constexpr size_t kSection = 5;
  packet[kSection + 6] = number;
  packet[kSection + 7] = last;
  const size_t length = ((packet[kSection + 1] & 0x0F) << 8) | packet[kSection + 2];
  const Bytes body(packet.begin() + kSection, packet.begin() + kSection + 3 + length - 4);
  const uint32_t crc = testing::SectionCrc(body);
  for (int i = 0; i < 4; ++i) packet[kSection + 3 + length - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return packet;
}

struct Expected {
  size_t Packet;
  std::string Why;
  uint16_t Sid;
  uint16_t Vpid;
};

struct FollowerCase {
  const char* Name;
  uint16_t TunedSid;
  std::vector<Bytes> Packets;
  std::vector<Expected> Tunes;
};

// Each PID's continuity counter counts up, as a demultiplexer expects: a
// repeated counter is a duplicate packet and is dropped.
std::vector<Bytes> Numbered(std::vector<Bytes> packets) {
  std::map<uint16_t, uint8_t> counters;
  for (Bytes& packet : packets) {
    const auto pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (counters[pid]++ & 0x0F));
  }
  return packets;
}

const FollowerCase kCases[] = {
    {"ANeighbourLeavesAndReturns", 1,
     {Pat12(18), Pmt1(), Pmt2(), Pat1(19), Pmt1(), Pat12(20), Pmt2(), Pmt1()}, {}},
    {"ANeighbourLeavesBeforeTheTunedServicesPmtCame", 2,
     {Pat12(0), Pmt2(), Pat2(1), Pmt1(), Pmt2(), Pat12(2), Pmt1(), Pmt2()}, {}},
    {"TheFirstServiceLeavesAndReturnsUnderAChosenService", 2,
     {Pat12(0), Pmt1(), Pmt2(), Pat2(1), Pmt2(), Pat12(2), Pmt1(), Pmt2()}, {}},
    {"AServiceJoins", 1,
     {Pat1(0), Pmt1(), PatPacket(kTsid, {{1, 0x100}, {3, 0x300}}, 0, 1), Pmt3(), Pmt1()}, {}},
    {"ThePatVersionChangesAlone", 1, {Pat12(0), Pmt1(), Pat12(1), Pmt1(), Pat12(2), Pmt1()}, {}},
    {"TheTunedPmtVersionChangesWithoutNewPids", 1, {Pat12(0), Pmt1(0), Pmt1(1), Pmt1(2)}, {}},
    {"TheTunedServicesPidsChange", 1,
     {Pat12(0), Pmt1(0), Pmt2(), Pmt1(1, 0x111)},
     {{3, "the PMT of service 1 changed PCRPID 257 (0x0101) to 273 (0x0111), VPID 257 (0x0101) to 273 (0x0111)", 1,
       0x111}}},
    {"AnotherServicesPidsChange", 1,
     {Pat12(0), Pmt1(), Pmt2(), PmtPacket(0x200, 2, {{kMpeg2Video, 0x211}}, 0, 1), Pmt1()}, {}},
    {"TheTransportStreamChangesAndKeepsTheService", 1,
     {Pat12(0), Pmt1(), PatPacket(2, {{1, 0x100}}), Pmt1()},
     {{3, "the PAT's transport stream id changed from 1 to 2", 1, 0x101}}},
    {"TheTransportStreamChangesToOtherServices", 1,
     {Pat12(0), Pmt1(), PatPacket(2, {{5, 0x500}}), PmtPacket(0x500, 5, {{kMpeg2Video, 0x501}})},
     {{3, "the PAT's transport stream id changed from 1 to 2", 5, 0x501}}},
    {"TheTunedServiceLeavesAndTheNextIsKept", 1,
     {Pat12(0), Pmt1(), Pmt2(), Pat2(1), Pmt2(), Pat12(2), Pmt1(), Pmt2()},
     {{4, "service 1 left the PAT", 2, 0x201}}},
    {"TheTunedServiceReturnsBeforeAnotherPmtCame", 1,
     {Pat12(0), Pmt1(), Pat2(1), Pat12(2), Pmt2(), Pmt1()}, {}},
    // The section that differs starts a new scanner, which reads the new PAT whole at its next repetition.
    {"ANeighbourLeavesAPatOfTwoSections", 1,
     {PatPart(0, 1, {{1, 0x100}}, 0), PatPart(1, 1, {{2, 0x200}}, 0), Pmt1(), Pmt2(), PatPart(0, 1, {{1, 0x100}}, 1),
      PatPart(1, 1, {}, 1), PatPart(0, 1, {{1, 0x100}}, 1), Pmt2(), Pmt1()},
     {}},
    {"TheTunedServiceLeavesAPatOfTwoSections", 2,
     {PatPart(0, 1, {{1, 0x100}}, 0), PatPart(1, 1, {{2, 0x200}}, 0), Pmt1(), Pmt2(), PatPart(0, 1, {{1, 0x100}}, 1),
      PatPart(1, 1, {}, 1), PatPart(0, 1, {{1, 0x100}}, 1), Pmt1(), Pmt2()},
     {{7, "service 2 left the PAT", 1, 0x101}}},
    {"TheTunedServicesPmtMoves", 1,
     {Pat12(0), Pmt1(), PatPacket(kTsid, {{1, 0x150}, {2, 0x200}}, 0, 1), Pmt1(),
      PmtPacket(0x150, 1, {{kMpeg2Video, 0x101}, {kMpeg2Audio, 0x102}})},
     {{4, "the PAT moved the PMT of service 1 from PID 256 (0x0100) to 336 (0x0150)", 1, 0x101}}},
};

class ChannelFollowerTest : public ::testing::TestWithParam<FollowerCase> {};

TEST_P(ChannelFollowerTest, TunesOnlyWhenTheTunedServicesChannelChanges) {
  const FollowerCase& c = GetParam();
  TChannelRecord tuned{};
  tuned.SID = c.TunedSid;
  ChannelFollower follower(tuned, TuningOptions{});
  std::vector<Expected> got;
  std::vector<Bytes> packets = Numbered(c.Packets);
  for (size_t i = 0; i < packets.size(); ++i)
    if (std::optional<ChannelChange> change = follower.Push(packets[i].data(), i))
      got.push_back({static_cast<size_t>(change->Packet), change->Why, change->Channel.SID, change->Channel.VPID});
  ASSERT_EQ(got.size(), c.Tunes.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Packet, c.Tunes[i].Packet);
    EXPECT_EQ(got[i].Why, c.Tunes[i].Why);
    EXPECT_EQ(got[i].Sid, c.Tunes[i].Sid);
    EXPECT_EQ(got[i].Vpid, c.Tunes[i].Vpid);
  }
}

// Both services followed on one scanner: each sees the changes a follower of it alone sees.
TEST_P(ChannelFollowerTest, ServicesFollowedTogetherTuneAsEachAlone) {
  const FollowerCase& c = GetParam();
  std::vector<Bytes> packets = Numbered(c.Packets);
  const std::vector<uint16_t> sids = {1, 2};
  ChannelFollower together(sids, TuningOptions{});
  std::vector<std::vector<std::string>> got(sids.size());
  for (size_t i = 0; i < packets.size(); ++i)
    for (auto& [index, change] : together.PushAll(packets[i].data(), i))
      got[index].push_back(std::to_string(change.Packet) + " " + change.Why + " " + std::to_string(change.Channel.SID));
  for (size_t s = 0; s < sids.size(); ++s) {
    TChannelRecord tuned{};
    tuned.SID = sids[s];
    ChannelFollower alone(tuned, TuningOptions{});
    std::vector<std::string> expected;
    std::vector<Bytes> again = Numbered(c.Packets);
    for (size_t i = 0; i < again.size(); ++i)
      if (std::optional<ChannelChange> change = alone.Push(again[i].data(), i))
        expected.push_back(std::to_string(change->Packet) + " " + change->Why + " " + std::to_string(change->Channel.SID));
    EXPECT_EQ(got[s], expected) << "service " << sids[s];
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ChannelFollowerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FollowerCase>& info) { return info.param.Name; });

// The PATs after the first are read only to see whether they differ: a PAT
// repeated a thousand times before one PMT still reports that PMT once.
TEST(ChannelFollowerTest, RepeatedPatsAddNoProgrammeToWatch) {
  PsiScanner scanner(/*withSdt=*/false);
  scanner.WatchPatChanges();
  std::vector<Bytes> packets(1000, Pat12(0));
  packets.push_back(Pmt1());
  for (Bytes& packet : Numbered(packets)) scanner.Push(packet.data());
  EXPECT_FALSE(scanner.PatChanged());
  EXPECT_EQ(scanner.TakeChangedProgrammes(), std::vector<size_t>{0});
}

}  // namespace
}  // namespace ambrelt::host
