// The recording the host reads and the output it writes. An output file only
// appears, or replaces what was there, once it is completely written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/os/ByteStreams.h"
#include "host/os/FileIdentity.h"

namespace ambrelt::host {

// The name that stands for standard input.
inline constexpr char kStandardStream[] = "-";

// The size of the file a path names, through links; none when it cannot be asked.
std::optional<uint64_t> FileSize(const std::string& path);

// Whether two paths lead to one file (through links, other spellings, hard links).
bool SameFile(const std::string& first, const std::string& second);

class InputFile : public ByteSource {
 public:
  enum class Expect {
    kAny,      // a file, a pipe, a device, or standard input as "-"
    kRegular,  // a regular file, opened without waiting (a pipe there is refused, not waited on)
  };
  // Throws HostError when the file cannot be opened for reading, or is not what is expected.
  explicit InputFile(const std::string& path, Expect expect = Expect::kAny);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to size bytes; 0 at the end of the file. Throws HostError on a read error.
  // A regular file is read only as far as its size at the open: bytes
  // appended meanwhile wait for the next run.
  size_t Read(uint8_t* buffer, size_t size) override;
  uint64_t Size() const { return identity_.Size; }
  // A file on disk, which can be opened and read again; not a pipe or a device.
  bool IsRegularFile() const { return regular_; }
  // The regular file as it was opened.
  const FileIdentity& Identity() const { return identity_; }
  // How the regular file differs from when it was opened (its size, its
  // modification time, or the file its name leads to); empty when it does not.
  std::string ChangeSinceOpen() const;

 private:
  void Close();

  std::string path_;
  intptr_t handle_;
  FileIdentity identity_;
  uint64_t read_ = 0;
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
