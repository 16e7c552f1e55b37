// Sorting what the plug-in changed in a packet into the summary's kinds.
#include "host/play/PacketChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/HostInterface.h"

namespace ambrelt::host {
namespace {

using Bytes = std::vector<uint8_t>;

// A video PES start: no adaptation field, stream id 0xE0 at 7, header length 5
// at 12, a sequence header at 18 whose aspect byte is 25.
Bytes VideoStart() {
  Bytes packet(kPacketSize, 0xFF);
  const Bytes head = {0x47, 0x42, 0x00, 0x10, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05,
                      0x21, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x23};
  std::copy(head.begin(), head.end(), packet.begin());
  return packet;
}

constexpr size_t kStreamId = 7;
constexpr size_t kAspect = 25;

struct ChangeCase {
  const char* name;
  Bytes before;
  std::vector<std::pair<size_t, uint8_t>> edits;  // position, new value
  ChangeCounts expected;
};

TEST(HostPacketChangesTest, EachChangedByteCountsAsItsKind) {
  Bytes continuation = VideoStart();
  continuation[1] = 0x02;  // no PES start
  Bytes audio = VideoStart();
  audio[kStreamId] = 0xC0;
  const std::vector<ChangeCase> cases = {
      {"nothing", VideoStart(), {}, {}},
      {"aspect nibble", VideoStart(), {{kAspect, 0x33}}, {1, 0, 0, 0}},
      {"frame-rate nibble only", VideoStart(), {{kAspect, 0x24}}, {0, 0, 0, 1}},
      {"stream id", audio, {{kStreamId, 0xBD}}, {0, 1, 0, 0}},
      {"scrambling bit", continuation, {{3, 0x50}}, {0, 0, 1, 0}},
      {"scrambling bit and aspect", VideoStart(), {{3, 0x50}, {kAspect, 0x33}}, {1, 0, 1, 0}},
      {"the aspect byte of a continuation is just a byte", continuation, {{kAspect, 0x33}}, {0, 0, 0, 1}},
      {"a payload byte", VideoStart(), {{100, 0x00}}, {0, 0, 0, 1}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes after = c.before;
    for (const auto& [position, value] : c.edits) after[position] = value;
    ChangeCounts counts;
    CountChanges(c.before.data(), after.data(), counts);
    EXPECT_EQ(counts.Aspect, c.expected.Aspect);
    EXPECT_EQ(counts.Relabel, c.expected.Relabel);
    EXPECT_EQ(counts.Scrambled, c.expected.Scrambled);
    EXPECT_EQ(counts.Other, c.expected.Other);
  }
}

TEST(HostPacketChangesTest, FieldsAreFoundBehindAnAdaptationField) {
  Bytes before(kPacketSize, 0xFF);
  // Adaptation field of 7 bytes: payload at 12, stream id at 15.
  const Bytes head = {0x47, 0x42, 0x00, 0x30, 0x07, 0x10, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0xC0};
  std::copy(head.begin(), head.end(), before.begin());
  Bytes after = before;
  after[15] = 0xBD;
  ChangeCounts counts;
  CountChanges(before.data(), after.data(), counts);
  EXPECT_EQ(counts.Relabel, 1u);
  EXPECT_EQ(counts.Other, 0u);
}

}  // namespace
}  // namespace ambrelt::host
