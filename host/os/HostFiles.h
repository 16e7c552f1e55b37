// The recording the host reads and the output it writes. An output file only
// appears, or replaces what was there, once it is completely written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/os/ByteStreams.h"
#include "host/os/FileIdentity.h"
#include "host/os/FileSystem.h"
#include "host/os/Handle.h"

namespace ambrelt::host {

// The name that stands for standard input.
inline constexpr char kStandardStream[] = "-";
// POSIX: the system's own name of standard output, written as "-" is.
inline constexpr char kStandardOutputName[] = "/dev/stdout";

// The longest name of one folder entry, in bytes (POSIX NAME_MAX; Windows
// allows 255 UTF-16 units, never fewer bytes).
inline constexpr size_t kNameLimit = 255;

// The folder of path and ".NAME": the start of a hidden file the host keeps
// beside path, to which the caller adds a suffix of at most longestSuffix
// bytes. When the whole would not fit kNameLimit, NAME is cut (at the start
// of a character) and "~" and a hash of the whole name follow it: one name
// always leads to one hidden name, and names that fit keep their usual form.
std::string HiddenNameBeside(const std::string& path, size_t longestSuffix);

// The name of the hidden file beside name (a name in a folder, no path) that
// HiddenNameBeside gives.
std::string HiddenName(const std::string& name, size_t longestSuffix);

// The run that writes an unfinished copy beside target, as its hidden name
// tells: ".NAME.ambrelt-PROCESS-START-XXXXXX".
struct CopyWriter {
  uint64_t Process = 0;
  uint64_t Start = 0;  // LifeOfProcess(Process).Start when it wrote the copy
};
// Whether entry (a name in target's folder) is an unfinished copy of target
// (a path, or a name in that folder), and whose.
std::optional<CopyWriter> WriterOfUnfinishedCopy(const std::string& target, const std::string& entry);

// The size of the file a path names, through links; none when it cannot be asked.
std::optional<uint64_t> FileSize(const std::string& path);

// Whether two paths lead to one file (through links, other spellings, hard links).
bool SameFile(const std::string& first, const std::string& second);

// Whether output (a path, or "-": standard output) is the regular file input
// (a path, or "-": standard input) by identity, whatever the names: the open
// standard streams are asked, not their names.
bool OutputIsInput(const std::string& input, const std::string& output);

class InputFile : public ByteSource {
 public:
  enum class Expect {
    kAny,      // a file, a pipe, a device, or standard input as "-"
    kRegular,  // a regular file, opened without waiting (a pipe there is refused, not waited on)
  };
  // Throws HostError when the file cannot be opened for reading, or is not what is expected.
  explicit InputFile(const std::string& path, Expect expect = Expect::kAny);
  // The regular file already open as file, found at place (whose name
  // ChangeSinceOpen asks of that folder, not of a path): named name in
  // messages. Both handles are the caller's still. Throws HostError.
  InputFile(const std::string& name, sys::File file, const sys::Place& place);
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
  // The same regular file read anew from its start, through another handle
  // of it: never its name again.
  std::unique_ptr<InputFile> Again() const;

 private:
  InputFile() = default;
  void TakeIdentity();
  // A path: walked once, then opened in the folder the walk reached.
  void OpenWalked(const std::string& path);

  std::string path_;
  sys::Handle handle_;     // none for standard input
  sys::File stream_ = sys::kNoFile;  // what is read: handle_, or standard input
  sys::Handle folder_;     // when found by a walk: the folder whose name is asked
  std::string nameInFolder_;
  FileIdentity identity_;
  uint64_t read_ = 0;
  bool regular_ = false;
};

class OutputFile final : public OutputSink {
 public:
  // Standard output, written directly.
  OutputFile();
  // A file at target: its path walked once (sys::WalkTo: never through
  // another user's link in a shared folder), then written in the folder the
  // walk reached under a temporary name and renamed over the last name there
  // by Commit. durable: the data reaches the disk before the rename (always
  // when an existing file is replaced). A target that exists but is not a
  // regular file (a device, a pipe) is written directly: not one another user
  // placed in a shared folder, and a pipe only while someone reads it.
  // Throws HostError when the target's directory is not writable.
  OutputFile(const std::string& target, bool durable);
  // The same at a place already walked (the folder handle is taken over).
  OutputFile(const std::string& target, sys::Place place, bool durable);
  ~OutputFile() override;  // without Commit: the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes everything or throws HostError (a full disk, a closed pipe).
  void Write(const uint8_t* data, size_t size) override;
  // Flushes and puts the output in place. Throws HostError on failure.
  void Commit() override;
  // Where the output goes: the folder and the name in it (standard output: none).
  const sys::Place& Where() const { return place_; }

 private:
  void Start(const std::string& target, bool durable);

  std::string target_;
  sys::Place place_;           // its Folder owned by folder_
  sys::Handle folder_;
  std::string temporary_;      // a name in the folder; empty when writing directly
  sys::Handle file_;           // none for standard output
  sys::File handle_ = sys::kNoFile;  // what is written: file_, or standard output
  bool durable_ = false;
  bool committed_ = false;
};

}  // namespace ambrelt::host
