// The file calls each port makes (host/os/posix/, host/os/win32/): one
// system call or so each, without loops, retries of partial transfers or
// error policy. HostFiles and InPlaceFiles build on them the same way on
// every system. A call that fails returns false, kNoFile or no value, and
// ErrorText() then says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/os/FileIdentity.h"

namespace ambrelt::host::sys {

// A file descriptor or a HANDLE; both systems' "none" is -1.
using File = intptr_t;
inline constexpr File kNoFile = -1;

// The most bytes one read or write call is handed: below a DWORD (Windows)
// and SSIZE_MAX (POSIX), so neither system shortens a call for its own limits.
inline constexpr size_t kMaxTransfer = size_t{1} << 30;

enum class Use {
  kRead,          // an existing file, pipe or device; others may go on writing, deleting or replacing it
  kReadOwnFile,   // a file the host wrote itself: a symbolic link planted in its place is refused (POSIX)
  kPatch,         // an existing file, read and written in place; others may read it
  kWriteDevice,   // an existing device or pipe, written directly
  kCreate,        // a new file that only its owner can read (until GiveUsualPermissions)
  kCreateHidden,  // a new file that only its owner can read, hidden from a listing of its folder
};
// kCreate and kCreateHidden fail when the name exists, and never follow a link there.
File Open(const std::string& path, Use use);
// Creates as Open does; from the moment the file exists until KeepOnSignal,
// an ending signal (POSIX: SIGINT, SIGTERM, SIGHUP) removes it before it ends
// the process. One file at a time.
File CreateRemovedOnSignal(const std::string& path, Use use);
void KeepOnSignal();
File StandardOutput();
bool Close(File file);

enum class Kind { kMissing, kRegular, kDirectory, kOther };
// What a path names, through symbolic links.
Kind KindOf(const std::string& path);
// kOther also when the system cannot tell.
Kind KindOf(File file);
// Whether anything has that name, a symbolic link to nothing included.
bool NameExists(const std::string& path);

// Up to size (at most kMaxTransfer) bytes. Read and Write go from the file's
// own position (a pipe, a terminal), ReadAt and WriteAt from offset. A read
// of 0 bytes is the end, also when the writer of a pipe closed it.
std::optional<size_t> Read(File file, uint8_t* data, size_t size);
std::optional<size_t> ReadAt(File file, uint64_t offset, uint8_t* data, size_t size);
std::optional<size_t> Write(File file, const uint8_t* data, size_t size);
std::optional<size_t> WriteAt(File file, uint64_t offset, const uint8_t* data, size_t size);
// The file's data and modification time reach the disk.
bool Flush(File file);

std::optional<FileIdentity> IdentityOf(File file);
bool SetModificationTime(File file, int64_t seconds, uint32_t nanoseconds);
// A file about to replace replaced gets its permissions, or those of a new
// file when nothing is there. A failure leaves it private: not an error.
void GiveUsualPermissions(File file, const std::string& replaced);

// from takes the name to, replacing what was there, in one step.
bool Replace(const std::string& from, const std::string& to);
// ifPresent: a name that does not exist is no failure.
bool Remove(const std::string& path, bool ifPresent = false);
// The names in the folder of path (a rename, a removal) reach the disk.
bool FlushDirectoryOf(const std::string& path);

// The file a path names, through any symbolic links; the path itself when it
// names nothing yet.
std::string Resolved(const std::string& path);
// Why the last call above failed, in the system's words.
std::string ErrorText();

}  // namespace ambrelt::host::sys
