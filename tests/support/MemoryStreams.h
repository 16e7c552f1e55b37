// A byte source and a byte sink in memory, for the host's streaming tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/os/ByteStreams.h"

namespace ambrelt::testing {

using Bytes = std::vector<uint8_t>;

// Hands out the bytes in reads of at most chunk bytes, as a pipe may.
class MemorySource : public host::ByteSource {
 public:
  MemorySource(const Bytes& bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    const size_t count = std::min({size, chunk_, bytes_.size() - at_});
    if (count > 0) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  const Bytes& bytes_;
  size_t chunk_;
  size_t at_ = 0;
};

class MemorySink : public host::ByteSink {
 public:
  void Write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  Bytes bytes;
};

}  // namespace ambrelt::testing
