// Which packet size the start of a recording shows.
#include "host/tuning/PacketStride.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrelt::host {
namespace {

// count packets of stride bytes, each a sync byte after lead bytes, the rest filler.
std::vector<uint8_t> Units(size_t stride, size_t lead, size_t count, uint8_t filler = 0x00) {
  std::vector<uint8_t> data(stride * count, filler);
  for (size_t i = 0; i < count; ++i) data[i * stride + lead] = 0x47;
  return data;
}

TEST(HostPacketStrideTest, DetectsEachSize) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    size_t Stride;
  };
  std::vector<uint8_t> parityWithSyncBytes = Units(204, 0, 20);
  for (size_t i = 0; i < 20; ++i) parityWithSyncBytes[i * 204 + 188] = 0x47;  // a 0x47 in the parity
  const std::vector<uint8_t> plain = Units(188, 0, 20);
  const Case cases[] = {
      {"188", Units(188, 0, 20), 188},
      {"192 with a timestamp before each", Units(192, 4, 20), 192},
      {"204 with parity after each", Units(204, 0, 20), 204},
      {"204 whose parity holds 0x47", parityWithSyncBytes, 204},
      {"188 starting mid-packet", std::vector<uint8_t>(plain.begin() + 100, plain.end()), 188},
      {"three 192-byte packets: enough", Units(192, 4, 3), 192},
      {"no sync byte", std::vector<uint8_t>(5000, 0x00), 188},
      {"empty", {}, 188},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectStride(c.Data.data(), c.Data.size()), c.Stride) << c.Name;
}

}  // namespace
}  // namespace ambrelt::host
