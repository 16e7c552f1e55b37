// The file calls each port makes (host/os/posix/, host/os/win32/): one
// system call or so each, without loops, retries of partial transfers or
// error policy. HostFiles and host/inplace build on them the same way on
// every system. A call that fails returns false, kNoFile or no value, and
// ErrorText() then says why. Calls that take a path (Open, KindOf,
// IdentityOf, Remove, CreateInFolder) serve reading what the user names and
// the host's own private folder; whatever is written beside a file the user
// names goes through WalkTo's handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// anything but a regular file (KindOf the open file). kWriteStream does too:
// a pipe without a reader fails at once (POSIX: ENXIO, WouldBlockWithoutReader).
enum class Use {
  kRead,          // an existing file, pipe or device; others may go on writing, deleting or replacing it
  kReadRegular,   // as kRead, for a file that must be a regular one
  kReadOwnFile,   // a file the host wrote itself, whose time may be set: a link planted in its place is refused
  kPatch,         // an existing file, read and written in place; others may read it
  kWriteStream,   // an existing device or pipe, written directly (never truncated: a regular file there is left as it is)
  kCreate,        // a new file that only its owner can read (until GiveUsualPermissions)
  kCreateHidden,  // a new file that only its owner can read, hidden from a listing of its folder
};
// kCreate and kCreateHidden fail when the name exists, and never follow a link there.
File Open(const std::string& path, Use use);

enum class Kind { kMissing, kRegular, kDirectory, kOther };

// --- A path resolved once --------------------------------------------------
//
// The host writes only through handles: a path is walked once, component by
// component from a folder handle, and what the walk opened is what is used.
// Every later call names a file relative to the folder handle the walk
// returned (OpenIn, CreateInRemovedOnSignal, RenameIn, RemoveIn, FactsIn), never by its path
// again, and never follows a link at that name: the name checked is the name
// written, whatever another user renames or links meanwhile.

// The folder that holds the last name of a walked path, open, and the last
// name in it. FolderPath and Name are for messages and for the names the host
// keeps beside a file; no call looks them up again.
struct Place {
  File Folder = kNoFile;   // POSIX: a descriptor of the folder; Windows: a handle that keeps it from being renamed
  std::string FolderPath;  // the folder as walked, with no link in it, ending with a separator
  std::string Name;        // the last name: no link, "." when the path names a folder
};

enum class WalkResult {
  kReached,      // Place holds the last name (which may name nothing yet)
  kOthersLink,   // refused: a link another user made in a shared folder lies on the path
  kFailed,       // a folder on the path is missing or cannot be searched; ErrorText says why
};
struct Walk {
  WalkResult Result = WalkResult::kFailed;
  Place At;                // kReached: the caller closes At.Folder
  Kind Found = Kind::kMissing;  // kReached: what the last name was when the walk came to it
  File Opened = kNoFile;   // kReached with a Use: the last name opened so; kNoFile when nothing has that name or it is a folder
  std::string LinkMaker;   // kOthersLink: the user who made the link
  std::string LinkPath;    // kOthersLink: where it lies, as walked
};
// Walks path ("" and "-" are not paths). Each folder is opened from the one
// before it without following a link; a link met on any component (the last
// one included) is followed only after checking who made it and where: one
// made by neither the running user nor the folder's owner in a folder that
// everyone may write and that keeps each user's names their own (sticky, as
// /tmp) is refused, as the system's own protected_symlinks rule does. ".."
// after a link leads to the parent of the folder the link led into, as the
// system walks it. At most kLinkHopsAtMost links are followed (then ELOOP).
// With open, the last name is opened that way once it is no link (a link that
// appears there meanwhile is walked in turn); a missing last name is no
// failure. Windows: folders have no such mode, so links and junctions are
// followed; the folders walked are held open against being renamed.
inline constexpr int kLinkHopsAtMost = 40;  // the links Linux itself follows before it gives up
Walk WalkTo(const std::string& path, std::optional<Use> open);

// What a name in a folder is, of the name itself (a link is not followed).
struct NameFacts {
  Kind What = Kind::kMissing;  // kOther: a link, a pipe, a device, a socket
  bool Link = false;
  bool Fifo = false;           // a named pipe
  FileIdentity Identity;
  // The user who made it, when it lies in a shared sticky folder (as
  // WalkTo's links) and that user is neither the running user nor the
  // folder's owner: their input, never written to. None otherwise.
  std::optional<std::string> PlacedByOther;
};
// None when it cannot be asked (What is kMissing when nothing has that name).
std::optional<NameFacts> FactsIn(File folder, const std::string& name);
// The PlacedByOther of an open file that lies in folder.
std::optional<std::string> PlacedByOther(File folder, File file);
// Opens name in folder as Open does, never through a link there (ELOOP).
File OpenIn(File folder, const std::string& name, Use use);
// Whether the last failed OpenIn of a pipe failed because no one reads it.
bool WouldBlockWithoutReader();
// from takes the name to in the same folder, replacing what was there (a link
// there is replaced itself, never what it leads to), in one step.
bool RenameIn(File folder, const std::string& from, const std::string& to);
// Removes the name itself (a link as a link). ifPresent: a missing name is no failure.
bool RemoveIn(File folder, const std::string& name, bool ifPresent = false);
// The folder's names (a rename, a removal) reach the disk.
bool FlushFolder(File folder);
// The names in a folder, "." and ".." among them on POSIX.
std::optional<std::vector<std::string>> EntriesOf(File folder);
// Another handle of the same open file or folder, closed on its own.
File Duplicate(File file);
// The same regular file opened again as use says (kReadRegular or kPatch), by
// its handle (no name is looked up: POSIX /proc/self/fd, Windows ReOpenFile),
// with a position of its own at the start: a second reading that moves no
// other handle's position, or the writing a reading handle does not allow.
File Reopen(File file, Use use);
// Creates name in folder as OpenIn does; from the moment the file exists
// until KeepOnSignal, an ending signal (POSIX: SIGINT, SIGTERM, SIGHUP)
// removes that name from that folder before it ends the process. One file at
// a time; folder stays open until then.
File CreateInRemovedOnSignal(File folder, const std::string& name, Use use);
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
// Of the name in folder itself, not of what a symbolic link there leads to.
std::optional<Ownership> OwnershipIn(File folder, const std::string& name);

// A run's claim on a name in a folder, against every other run of the host:
// a hidden file created new by this call (never opened through a link, never
// an existing file written), that this process holds exclusively, with holder
// (who claims it) as its text. kHeld: another run holds it, and HeldBy is its
// text, Owner whose file it is. kLeft: a file is there that no run holds;
// Handle is it, open for reading and held, for the caller to judge
// (OwnershipOf) and either close or remove with ReleaseClaim. kUnreadable: a
// file is there this user cannot open (Owner: whose). An ending signal
// removes a taken claim's file (POSIX; Windows removes it when it closes,
// whatever ends the process). The folder stays open while the claim is held.
enum class ClaimResult { kTaken, kHeld, kLeft, kUnreadable, kNotRegular, kFailed };
struct Claim {
  ClaimResult Result = ClaimResult::kFailed;
  File Handle = kNoFile;
  std::string HeldBy;
  std::optional<Ownership> Owner;  // kHeld, kUnreadable: of the name, when it could be asked
};
Claim ClaimIn(File folder, const std::string& name, const std::string& holder);
// Removes the claim's file (when the name still leads to it) and lets the
// name go; never fails.
void ReleaseClaim(File folder, const std::string& name, File handle);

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
// user owns it and every name in it is one that made says a run makes: a
// folder holding anything else is someone's own, and left whole. Never
// follows a link: a link in name's place is left, a link in it is removed as
// a link; a folder in it is left, and so is name then. (POSIX: Windows runs
// make no such folder to leave behind.)
bool RemoveOwnFolder(const std::string& parent, const std::string& name,
                     const std::function<bool(const std::string&)>& made);
File StandardOutput();
bool Close(File file);

// What a path names, through symbolic links.
Kind KindOf(const std::string& path);
// kOther also when the system cannot tell.
Kind KindOf(File file);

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
// A file about to replace the regular file replaced in folder gets its read,
// write and execute bits when the running user owns it (never its
// set-user-ID, set-group-ID or sticky bits), else those of a new file. A
// failure leaves it private: not an error.
void GiveUsualPermissions(File file, File folder, const std::string& replaced);

// ifPresent: a name that does not exist is no failure. For the host's own
// private folders (TemporaryFolder); files beside a recording go by RemoveIn.
bool Remove(const std::string& path, bool ifPresent = false);
// Why the last call above failed, in the system's words.
std::string ErrorText();

}  // namespace ambrelt::host::sys
