// The recording the host reads and the output it writes. An output file only
// appears, or replaces what was there, once it is completely written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/os/ByteStreams.h"

namespace ambrelt::host {

class InputFile : public ByteSource {
 public:
  // Throws HostError when the file cannot be opened for reading.
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to size bytes; 0 at the end of the file. Throws HostError on a read error.
  size_t Read(uint8_t* buffer, size_t size) override;
  uint64_t Size() const { return size_; }
  // A file on disk, which can be opened and read again; not a pipe or a device.
  bool IsRegularFile() const { return regular_; }

 private:
  std::string path_;
  intptr_t handle_;
  uint64_t size_ = 0;
  bool regular_ = false;
};

class OutputFile final : public OutputSink {
 public:
  // Standard output, written directly.
  OutputFile();
  // A file at target: written beside it under a temporary name and renamed
  // over it by Commit. durable: the data reaches the disk before the rename
  // (always when an existing file is replaced). A target that exists but is
  // not a regular file (a device, a pipe) is written directly.
  // Throws HostError when the target's directory is not writable.
  OutputFile(const std::string& target, bool durable);
  ~OutputFile() override;  // without Commit: the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes everything or throws HostError (a full disk, a closed pipe).
  void Write(const uint8_t* data, size_t size) override;
  // Flushes and puts the output in place. Throws HostError on failure.
  void Commit() override;

 private:
  std::string target_;
  std::string temporary_;  // empty when writing directly
  intptr_t handle_;
  bool durable_ = false;
  bool committed_ = false;
};

}  // namespace ambrelt::host
