// Where the packet loop reads its bytes from and writes them to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrelt::host {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes; 0 at the end. Throws HostError on failure.
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All the bytes, or throws HostError.
  virtual void Write(const uint8_t* data, size_t size) = 0;
};

// Where a run's output goes: it takes effect only with Commit.
class OutputSink : public ByteSink {
 public:
  // Puts the output in place. Throws HostError on failure.
  virtual void Commit() = 0;
};

}  // namespace ambrelt::host
