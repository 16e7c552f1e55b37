// A source that can be read from its start a second time: a pipe read once
// for tuning is still streamed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/os/ByteStreams.h"

namespace ambrelt::host {

class ReplaySource : public ByteSource {
 public:
  explicit ReplaySource(ByteSource& source) : source_(source) {}

  // Before Rewind: from the source, keeping what is read. After: the kept
  // bytes once more, then the rest of the source.
  size_t Read(uint8_t* buffer, size_t size) override;
  // Starts reading again from the first byte. Once only.
  void Rewind();

 private:
  ByteSource& source_;
  std::vector<uint8_t> kept_;
  size_t replayed_ = 0;  // of kept_, after Rewind
  bool rewound_ = false;
};

}  // namespace ambrelt::host
