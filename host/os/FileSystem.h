// The file calls each port makes (host/os/posix/, host/os/win32/): one
// system call or so each, without loops, retries of partial transfers or
// error policy. HostFiles and host/inplace build on them the same way on
// every system. A call that fails returns false, kNoFile or no value, and
// ErrorText() then says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/os/FileIdentity.h"

namespace ambrelt::host::sys {

// A file descriptor or a HANDLE; both systems' "none" is -1.
using File = intptr_t;
inline constexpr File kNoFile = -1;

// The most bytes one read or write call is handed: below a DWORD (Windows)
// and SSIZE_MAX (POSIX), so neither system shortens a call for its own limits.
inline constexpr size_t kMaxTransfer = size_t{1} << 30;

// kReadRegular, kReadOwnFile and kPatch open without waiting, so that a pipe
// planted under the name cannot block the run: their callers then refuse
// anything but a regular file (KindOf the open file).
enum class Use {
  kRead,          // an existing file, pipe or device; others may go on writing, deleting or replacing it
  kReadRegular,   // as kRead, for a file that must be a regular one
  kReadOwnFile,   // a file the host wrote itself, whose time may be set: a link planted in its place is refused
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
// While a file or folder is to be removed on a signal (POSIX): an ending
// signal first writes before, its name ("SIGTERM") and after to standard
// error, the run's last word. Empty texts say nothing again. Windows ends a
// console program on Ctrl+C without a word.
void SayOnEndingSignal(const std::string& before, const std::string& after);

// While one exists, an ending signal (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl+C, Ctrl+Break, the console closing) waits, and ends the process as it
// would have once the last one goes. They nest.
void HoldEndingSignals();
void ReleaseEndingSignals();
// While they are held: the name of an ending signal that waits ("SIGTERM";
// Windows: "Ctrl+C"), none when none does.
std::optional<std::string> WaitingEndingSignal();
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() { HoldEndingSignals(); }
  ~EndingSignalsHeld() { ReleaseEndingSignals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// A run's claim on a name, against every other run of the host: a hidden file
// at path, created new by this call (never opened through a link, never an
// existing file written), that this process holds exclusively, with holder
// (who claims it) as its text. kHeld: another run holds it, and HeldBy is its
// text. kLeft: a file is there that no run holds; Handle is it, open for
// reading and held, for the caller to judge (OwnershipOf) and either close
// or remove with ReleaseName. kUnreadable: a file is there this user cannot
// open. An ending signal removes a taken claim's file (POSIX; Windows removes
// it when it closes, whatever ends the process).
enum class ClaimResult { kTaken, kHeld, kLeft, kUnreadable, kNotRegular, kFailed };
struct Claim {
  ClaimResult Result = ClaimResult::kFailed;
  File Handle = kNoFile;
  std::string HeldBy;
};
Claim ClaimName(const std::string& path, const std::string& holder);
// Removes the claim's file (when the name still leads to it) and lets the
// name go; never fails.
void ReleaseName(const std::string& path, File handle);

// Who owns a file and who else may change it: the facts a caller needs to
// judge a file it did not create.
struct Ownership {
  bool OwnedByUs = false;       // the running user owns it
  bool OthersMayWrite = false;  // a group or everyone may write it (POSIX mode bits; Windows: not asked)
  uint64_t Links = 0;           // its names (hard links)
  bool Regular = false;         // a regular file, not a link, folder, pipe or device
  std::string Owner;            // the owner's user name, or its number
};
std::optional<Ownership> OwnershipOf(File file);
// Of the name itself, not of what a symbolic link there leads to.
std::optional<Ownership> OwnershipOf(const std::string& path);

// The names in a folder, "." and ".." among them on POSIX.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder);
// An exclusive lock on an open file, against other open files of it; the
// system lets go of it when the file closes or the process ends.
// kHeldShared: only shared locks are held on it (another program reading it).
enum class LockResult { kLocked, kHeld, kHeldShared, kFailed };
LockResult LockExclusively(File file);
File StandardInput();

// A new folder that only its owner can use, in the system's folder for
// temporary files, named prefix and a random part; the path ends with a
// separator. From the moment it exists until KeepFolderOnSignal, an ending
// signal (POSIX) removes it, and the files made in it by CreateInFolder,
// before it ends the process. One such folder at a time.
std::optional<std::string> CreateFolderRemovedOnSignal(const std::string& prefix);
// Creates as Open(path, Use::kCreate) does a file in that folder, removed with it on a signal.
File CreateInFolder(const std::string& path);
void KeepFolderOnSignal();
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// The system's folder for temporary files (POSIX: $TMPDIR, else /tmp), ending with a separator.
std::string TemporaryFilesFolder();
// The names in folder, without "." and "..".
std::vector<std::string> NamesIn(const std::string& folder);
// Removes the folder name in parent with the files in it, when the running
// user owns it. Never follows a link: a link in name's place is left, a link
// in it is removed as a link; a folder in it is left, and so is name then.
// (POSIX: Windows runs make no such folder to leave behind.)
bool RemoveOwnFolder(const std::string& parent, const std::string& name);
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
// The system may start writing those bytes to the disk now, so that a Flush
// later waits less; it promises nothing. Where the system has no such call,
// nothing happens.
void StartWriteBack(File file, uint64_t offset, uint64_t size);

std::optional<FileIdentity> IdentityOf(File file);
// The identity of what a path names, through symbolic links, without opening
// it for reading (a pipe there does not block); none when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::string& path);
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
// The user who made a symbolic link that path leads through at its end (path
// itself, then each link it leads to in turn), when that link lies in a
// folder everyone may write that keeps each user's names their own (sticky,
// as /tmp) and that user is neither the running user nor the folder's owner:
// there such a link is another user's input, which a write must not follow.
// None otherwise (Windows: folders have no such mode; not asked).
std::optional<std::string> LinkMadeByOther(const std::string& path);
// Why the last call above failed, in the system's words.
std::string ErrorText();

}  // namespace ambrelt::host::sys
