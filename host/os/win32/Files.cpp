// Reading the recording and writing the output with Windows calls; the output
// is written under a temporary name beside its target and moved over it.
#include "host/os/HostFiles.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "host/os/HostError.h"
#include "host/os/HostSystem.h"
#include "host/os/win32/SystemError.h"

namespace ambrelt::host {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }
const intptr_t kNoHandle = FromHandle(INVALID_HANDLE_VALUE);

std::string Reason() { return SystemErrorText(GetLastError()); }

// ReadFile and WriteFile take at most a DWORD of bytes per call.
DWORD ChunkSize(size_t size) {
  return static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path), handle_(kNoHandle) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw HostError("cannot read " + path + ": is a directory");
  // Sharing deletion lets --in-place move the finished copy over the file while it is still open here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw HostError("cannot read " + path + ": " + Reason());
  handle_ = FromHandle(file);
  regular_ = GetFileType(file) == FILE_TYPE_DISK;
  LARGE_INTEGER size{};
  if (regular_ && GetFileSizeEx(file, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
}

size_t InputFile::Read(uint8_t* buffer, size_t size) {
  DWORD got = 0;
  if (ReadFile(AsHandle(handle_), buffer, ChunkSize(size), &got, nullptr)) return got;
  // The writer of a pipe closing it is the end of the input.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  throw HostError("cannot read " + path_ + ": " + Reason());
}

OutputFile::OutputFile() : target_("standard output"), handle_(FromHandle(GetStdHandle(STD_OUTPUT_HANDLE))) {}

OutputFile::OutputFile(const std::string& target, bool durable)
    : target_(target), handle_(kNoHandle), durable_(durable) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw HostError("cannot write " + target + ": is a directory");
  // A device or a pipe is written directly.
  HANDLE existing = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = FromHandle(existing);
      return;
    }
    CloseHandle(existing);
    durable_ = true;  // an existing file is only ever replaced by complete data
  }
  char temporary[MAX_PATH + 1] = {};
  if (!GetTempFileNameA(DirectoryOf(target).c_str(), "amb", 0, temporary))
    throw HostError("cannot write " + target + ": " + Reason());
  temporary_ = temporary;
  HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::string reason = Reason();
    DeleteFileA(temporary);
    temporary_.clear();
    throw HostError("cannot write " + target + ": " + reason);
  }
  handle_ = FromHandle(file);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle && AsHandle(handle_) != GetStdHandle(STD_OUTPUT_HANDLE)) CloseHandle(AsHandle(handle_));
  if (!committed_ && !temporary_.empty()) DeleteFileA(temporary_.c_str());
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, ChunkSize(size), &written, nullptr))
      throw HostError("cannot write " + target_ + ": " + Reason());
    if (written == 0) throw HostError("cannot write " + target_ + ": nothing written");
    data += written;
    size -= written;
  }
}

void OutputFile::Commit() {
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  HANDLE file = AsHandle(handle_);
  if (durable_ && !FlushFileBuffers(file)) throw HostError("cannot write " + target_ + ": " + Reason());
  handle_ = kNoHandle;
  if (!CloseHandle(file)) throw HostError("cannot write " + target_ + ": " + Reason());
  // ReplaceFile keeps the replaced file's attributes and access, and works
  // while the file is still open for reading (as the input of --in-place).
  const bool replacing = GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool placed = replacing ? ReplaceFileA(target_.c_str(), temporary_.c_str(), nullptr, 0, nullptr, nullptr)
                                 : MoveFileExA(temporary_.c_str(), target_.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | (durable_ ? MOVEFILE_WRITE_THROUGH : 0));
  if (!placed) throw HostError("cannot write " + target_ + ": " + Reason());
  committed_ = true;
}

}  // namespace ambrelt::host
