// Reading again from the start: the bytes read before the rewind come once
// more, then the rest of the source, nothing lost or repeated.
#include "host/play/ReplaySource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryStreams.h"

namespace ambrelt::host {
namespace {

using testing::Bytes;
using testing::MemorySource;

Bytes Counting(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads everything left in buffers of size bytes.
Bytes ReadToEnd(ByteSource& source, size_t size) {
  Bytes all;
  Bytes buffer(size);
  while (const size_t got = source.Read(buffer.data(), buffer.size())) all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}

TEST(HostReplaySourceTest, StreamsEveryByteOnceAfterTheRewind) {
  struct Case {
    std::string name;
    size_t total;        // bytes in the source
    size_t chunk;        // the most the source hands out per read
    size_t readsBefore;  // reads before the rewind
    size_t readSize;     // buffer size of every read
  };
  const std::vector<Case> cases = {
      {"nothing read before the rewind", 1000, 1000, 0, 300},
      {"part read, replayed in smaller reads", 5000, 700, 3, 256},
      {"part read, replayed in one larger read", 5000, 100, 4, 4096},
      {"whole source read before the rewind", 900, 1000, 2, 1000},
      {"empty source", 0, 10, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = Counting(c.total);
    MemorySource source(input, c.chunk);
    ReplaySource replay(source);
    Bytes buffer(c.readSize);
    Bytes seen;
    for (size_t i = 0; i < c.readsBefore; ++i) {
      const size_t got = replay.Read(buffer.data(), buffer.size());
      seen.insert(seen.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(seen, Bytes(input.begin(), input.begin() + seen.size()));
    replay.Rewind();
    EXPECT_EQ(ReadToEnd(replay, c.readSize), input);
  }
}

}  // namespace
}  // namespace ambrelt::host
