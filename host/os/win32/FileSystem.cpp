// The host's file calls on Windows.
#include "host/os/FileSystem.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <vector>

#include "host/os/HostSystem.h"

#include "host/os/win32/SystemError.h"

namespace ambrelt::host::sys {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
constexpr uint32_t kNanosecondsPerTick = 100;
constexpr char kLongPathPrefix[] = "\\\\?\\";
constexpr char kLongUncPrefix[] = "\\\\?\\UNC\\";
constexpr DWORD kHolderTextLimit = 256;
// The byte LockExclusively locks: far beyond the end of any recording, since
// Windows locks are mandatory and the run itself reads and writes the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr int kFolderAttempts = 100;  // names already taken before giving up

HANDLE AsHandle(File file) { return reinterpret_cast<HANDLE>(file); }
File FromHandle(HANDLE handle) { return reinterpret_cast<File>(handle); }

struct OpenWay {
  DWORD Access;
  DWORD Sharing;
  DWORD Disposition;
  DWORD Attributes;
};

// Sharing deletion lets --in-place move the finished copy over the input while
// it is still open for reading; the recording patched in place may go on being
// read by others.
OpenWay WayOf(Use use) {
  switch (use) {
    case Use::kRead:
    case Use::kReadRegular:  // opening a file never waits on Windows
      return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
              FILE_FLAG_SEQUENTIAL_SCAN};
    case Use::kReadOwnFile:
      // Its time may be set and flushed (the undo marks the journal), and
      // FlushFileBuffers asks for write access; a link planted there is opened as itself.
      return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
              FILE_FLAG_OPEN_REPARSE_POINT};
    case Use::kPatch:
      return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case Use::kWriteStream:
      return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0};
    case Use::kCreate:
      return {GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
    case Use::kCreateHidden:
      return {GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN};
  }
  return {GENERIC_READ, 0, OPEN_EXISTING, 0};
}

bool Seek(File file, uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN) != FALSE;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The path the system gives an open file or folder, in its usual form.
std::optional<std::string> FinalPath(HANDLE handle) {
  char final[MAX_PATH + 1] = {};
  const DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof final) return std::nullopt;
  const std::string resolved(final, length);
  // The system answers in its long-path form: "\\?\C:\..." or "\\?\UNC\server\...".
  if (StartsWith(resolved, kLongUncPrefix)) return "\\\\" + resolved.substr(sizeof kLongUncPrefix - 1);
  if (StartsWith(resolved, kLongPathPrefix)) return resolved.substr(sizeof kLongPathPrefix - 1);
  return resolved;
}

std::string WithSeparator(const std::string& folder) {
  return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
}

// A folder held open: no access asked, so nothing is locked, but without
// sharing deletion, so that no one renames or removes it (and puts another in
// its place) while the run names files in it.
HANDLE HoldFolder(const std::string& path) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A name in a held folder, as a path: the folder cannot have moved meanwhile.
std::string InFolder(File folder, const std::string& name) {
  return WithSeparator(FinalPath(AsHandle(folder)).value_or(std::string())) + name;
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

DWORD gLastOpenError = 0;

}  // namespace

File Open(const std::string& path, Use use) {
  const OpenWay way = WayOf(use);
  return FromHandle(CreateFileA(path.c_str(), way.Access, way.Sharing, nullptr, way.Disposition, way.Attributes, nullptr));
}

Walk WalkTo(const std::string& path, std::optional<Use> open) {
  // Resolved once, by the system, through links and junctions: Windows has no
  // folder mode that keeps each user's names their own, so none is refused.
  Walk walk;
  std::string folderPath;
  std::string name;
  HANDLE whole = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::optional<std::string> resolved =
      whole != INVALID_HANDLE_VALUE && GetFileType(whole) == FILE_TYPE_DISK ? FinalPath(whole) : std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool folder = resolved && GetFileInformationByHandle(whole, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (whole != INVALID_HANDLE_VALUE) CloseHandle(whole);
  if (folder) {
    folderPath = std::move(*resolved);
    name.assign(1, '.');  // not = ".": one cross compiler misjudges that assignment
  } else if (resolved) {
    folderPath = DirectoryOf(*resolved);
    name = FileNameOf(*resolved);
  } else {
    // Nothing there yet, or a device ("NUL"): the folder it would be in.
    HANDLE parent = CreateFileA(DirectoryOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) return walk;
    const std::optional<std::string> parentPath = FinalPath(parent);
    CloseHandle(parent);
    if (!parentPath) return walk;
    folderPath = *parentPath;
    name = FileNameOf(path);
  }
  HANDLE held = HoldFolder(folderPath);
  if (held == INVALID_HANDLE_VALUE) return walk;
  walk.At = {FromHandle(held), WithSeparator(folderPath), name};
  walk.Result = WalkResult::kReached;
  const std::optional<NameFacts> facts = FactsIn(walk.At.Folder, name);
  walk.Found = facts ? facts->What : Kind::kMissing;
  if (open && walk.Found != Kind::kMissing && walk.Found != Kind::kDirectory) {
    walk.Opened = OpenIn(walk.At.Folder, name, *open);
    if (walk.Opened == kNoFile && !Missing(GetLastError())) {
      const DWORD reason = GetLastError();
      CloseHandle(held);
      SetLastError(reason);
      return Walk{};
    }
  }
  return walk;
}

std::optional<NameFacts> FactsIn(File folder, const std::string& name) {
  NameFacts facts;
  const std::string path = InFolder(folder, name);
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (Missing(GetLastError())) return facts;
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    facts.What = Kind::kOther;  // a device ("NUL") answers to its name in every folder
    facts.Fifo = type == FILE_TYPE_PIPE;
  } else if (GetFileInformationByHandle(file, &information)) {
    facts.Link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.What = facts.Link ? Kind::kOther
                 : (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kDirectory
                                                                              : Kind::kRegular;
    if (const std::optional<FileIdentity> identity = IdentityOf(FromHandle(file))) facts.Identity = *identity;
  }
  CloseHandle(file);
  return facts;
}

// No folder mode keeps each user's names their own.
std::optional<std::string> PlacedByOther(File, File) { return std::nullopt; }

File OpenIn(File folder, const std::string& name, Use use) {
  const OpenWay way = WayOf(use);
  // A reparse point at the name is opened as itself, never followed, and refused by its kind.
  HANDLE file = CreateFileA(InFolder(folder, name).c_str(), way.Access, way.Sharing, nullptr, way.Disposition,
                            way.Attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  gLastOpenError = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(file);
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return kNoFile;
    }
  }
  return FromHandle(file);
}

// A pipe without a reader is refused at the open (ERROR_PIPE_BUSY, ERROR_PIPE_NOT_CONNECTED).
bool WouldBlockWithoutReader() {
  return gLastOpenError == ERROR_PIPE_BUSY || gLastOpenError == ERROR_PIPE_NOT_CONNECTED;
}

// ReplaceFile works while the replaced file is still open for reading (as the
// input of --in-place --whole-copy).
bool RenameIn(File folder, const std::string& from, const std::string& to) {
  const std::string source = InFolder(folder, from);
  const std::string target = InFolder(folder, to);
  if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES)
    return ReplaceFileA(target.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr) != FALSE;
  return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RemoveIn(File folder, const std::string& name, bool ifPresent) {
  return DeleteFileA(InFolder(folder, name).c_str()) || (ifPresent && Missing(GetLastError()));
}

// A folder cannot be flushed on its own: a move reaches the disk with
// MOVEFILE_WRITE_THROUGH, and NTFS logs every change of a folder's names.
bool FlushFolder(File) { return true; }

File Duplicate(File file) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), AsHandle(file), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return kNoFile;
  return FromHandle(copy);
}

File Reopen(File file, Use use) {
  const OpenWay way = WayOf(use);
  // Reading shares writing too: the recording patched in place has a writing handle open.
  const DWORD sharing = use == Use::kPatch ? way.Sharing : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE again = ReOpenFile(AsHandle(file), way.Access, sharing, way.Attributes & FILE_FLAG_SEQUENTIAL_SCAN);
  return FromHandle(again);
}

// Windows ends a console program on Ctrl+C without running its cleanup: a
// temporary file can be left, as it can after a power loss.
File CreateInRemovedOnSignal(File folder, const std::string& name, Use use) { return OpenIn(folder, name, use); }

void KeepOnSignal() {}

void SayOnEndingSignal(const std::string&, const std::string&) {}

namespace {

// Set while no ending signal is held: the console's handler waits for it.
HANDLE gSignalsFree = nullptr;
int gHeldDepth = 0;
volatile LONG gWaitingEvent = -1;  // the console event waiting for the hold to end

// Runs on a thread of its own: returning FALSE passes the event on to the
// handler that ends the process.
BOOL WINAPI WaitUntilFree(DWORD event) {
  InterlockedExchange(&gWaitingEvent, static_cast<LONG>(event));
  WaitForSingleObject(gSignalsFree, INFINITE);
  return FALSE;
}

}  // namespace

void HoldEndingSignals() {
  if (!gSignalsFree) {
    gSignalsFree = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    SetConsoleCtrlHandler(&WaitUntilFree, TRUE);
  }
  if (gHeldDepth++ == 0) ResetEvent(gSignalsFree);
}

std::optional<std::string> WaitingEndingSignal() {
  switch (InterlockedCompareExchange(&gWaitingEvent, -1, -1)) {
    case -1:
      return std::nullopt;
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console closing";
    default:
      return "the system ending the session";
  }
}

void ReleaseEndingSignals() {
  if (--gHeldDepth == 0) SetEvent(gSignalsFree);
}

namespace {

// The claim file that is there, opened without following a link: held by
// another run (which shares it for reading alone), or left over.
Claim ExistingClaim(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_ACCESS_DENIED) return {ClaimResult::kUnreadable, kNoFile, {}, {}};
    if (reason != ERROR_SHARING_VIOLATION) return {};
    Claim claim{ClaimResult::kHeld, kNoFile, {}, {}};
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
      char text[kHolderTextLimit];
      DWORD got = 0;
      if (ReadFile(held, text, sizeof text, &got, nullptr)) claim.HeldBy.assign(text, got);
      CloseHandle(held);
    }
    return claim;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(file);
    return {ClaimResult::kNotRegular, kNoFile, {}, {}};
  }
  return {ClaimResult::kLeft, FromHandle(file), {}, {}};
}

// The running user's account, to compare owners with.
std::vector<BYTE> OwnUser() {
  std::vector<BYTE> user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;
}

std::string AccountName(PSID sid) {
  char name[256];
  char domain[256];
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use{};
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return name;
  return "of unknown name";
}

}  // namespace

Claim ClaimIn(File folder, const std::string& name, const std::string& holder) {
  const std::string path = InFolder(folder, name);
  // Shared for reading alone: a second claim asks to write and is refused.
  // CREATE_NEW: never an existing file, and never through a link there.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_EXISTS) return Claim{};
    Claim existing = ExistingClaim(path);
    if (existing.Result == ClaimResult::kHeld || existing.Result == ClaimResult::kUnreadable)
      existing.Owner = OwnershipIn(folder, name);
    return existing;
  }
  DWORD written = 0;
  if (!WriteFile(file, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr)) {
    const DWORD reason = GetLastError();
    CloseHandle(file);
    SetLastError(reason);
    return {};
  }
  return {ClaimResult::kTaken, FromHandle(file), {}, {}};
}

// The file goes with the handle: a taken claim was made to, a left one is told to.
void ReleaseClaim(File, const std::string&, File handle) {
  FILE_DISPOSITION_INFO remove{TRUE};
  SetFileInformationByHandle(AsHandle(handle), FileDispositionInfo, &remove, sizeof remove);
  CloseHandle(AsHandle(handle));
}

// Who else may write is left to the folder's access lists, which this does not read.
std::optional<Ownership> OwnershipOf(File file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(AsHandle(file), &information)) return std::nullopt;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(AsHandle(file), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return std::nullopt;
  const std::vector<BYTE> user = OwnUser();
  Ownership ownership;
  ownership.OwnedByUs = !user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  ownership.Links = information.nNumberOfLinks;
  ownership.Regular = GetFileType(AsHandle(file)) == FILE_TYPE_DISK &&
                      !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  ownership.Owner = AccountName(owner);
  LocalFree(descriptor);
  return ownership;
}

std::optional<Ownership> OwnershipIn(File folder, const std::string& name) {
  HANDLE file = CreateFileA(InFolder(folder, name).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<Ownership> ownership = OwnershipOf(FromHandle(file));
  CloseHandle(file);
  return ownership;
}

std::optional<std::vector<std::string>> EntriesOf(File folder) {
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(InFolder(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::string> names;
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

LockResult LockExclusively(File file) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
    return LockResult::kLocked;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return LockResult::kFailed;
  // Our runs lock exclusively: a shared lock that is let in is another program's.
  if (!LockFileEx(AsHandle(file), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return LockResult::kHeld;
  UnlockFileEx(AsHandle(file), 0, 1, 0, &where);
  return LockResult::kHeldShared;
}

File StandardInput() { return FromHandle(GetStdHandle(STD_INPUT_HANDLE)); }

// The folder is made in the user's own temporary folder, which other users
// cannot read; a random name keeps two runs apart.
std::optional<std::string> CreateFolderRemovedOnSignal(const std::string& prefix) {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08lx", static_cast<unsigned long>(GetTickCount() ^ (GetCurrentProcessId() << 16) ^ attempt * 2654435761u));
    const std::string folder = std::string(base) + prefix + suffix;
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

File CreateInFolder(const std::string& path) { return Open(path, Use::kCreate); }

void KeepFolderOnSignal() {}

bool RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != FALSE; }

std::string TemporaryFilesFolder() {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  return length == 0 || length > MAX_PATH ? std::string() : std::string(base, length);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  const std::string pattern = folder + (folder.empty() || folder.back() == '\\' ? "*" : "\\*");
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// play --patch does not run on Windows (the plug-in reads beside the host
// program only), so no run leaves a folder of its own to remove.
bool RemoveOwnFolder(const std::string&, const std::string&, const std::function<bool(const std::string&)>&) {
  return false;
}

File StandardOutput() { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool Close(File file) { return CloseHandle(AsHandle(file)) != FALSE; }

Kind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Kind::kDirectory;
  // A device ("NUL", "CON") may have no attributes: asking for none, it opens all the same.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? Kind::kMissing : Kind::kRegular;
  const Kind kind = KindOf(FromHandle(file));
  CloseHandle(file);
  return kind;
}

Kind KindOf(File file) { return GetFileType(AsHandle(file)) == FILE_TYPE_DISK ? Kind::kRegular : Kind::kOther; }


std::optional<size_t> Read(File file, uint8_t* data, size_t size) {
  DWORD got = 0;
  if (ReadFile(AsHandle(file), data, static_cast<DWORD>(size), &got, nullptr)) return got;
  // The writer of a pipe closing it is the end of the input.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return std::nullopt;
}

std::optional<size_t> ReadAt(File file, uint64_t offset, uint8_t* data, size_t size) {
  if (!Seek(file, offset)) return std::nullopt;
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), data, static_cast<DWORD>(size), &got, nullptr)) return std::nullopt;
  return got;
}

std::optional<size_t> Write(File file, const uint8_t* data, size_t size) {
  DWORD written = 0;
  if (!WriteFile(AsHandle(file), data, static_cast<DWORD>(size), &written, nullptr)) return std::nullopt;
  return written;
}

std::optional<size_t> WriteAt(File file, uint64_t offset, const uint8_t* data, size_t size) {
  if (!Seek(file, offset)) return std::nullopt;
  return Write(file, data, size);
}

bool Flush(File file) { return FlushFileBuffers(AsHandle(file)) != FALSE; }

// Windows writes behind on its own; FlushFileBuffers waits for the rest.
void StartWriteBack(File, uint64_t, uint64_t) {}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // No access asked: the file is neither read nor locked, only asked about.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOf(FromHandle(file));
  CloseHandle(file);
  return identity;
}

std::optional<FileIdentity> IdentityOf(File file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(AsHandle(file), &information)) return std::nullopt;
  const uint64_t ticks =
      (uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime;
  return FileIdentity{(uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
                      static_cast<int64_t>(ticks / kTicksPerSecond),
                      static_cast<uint32_t>(ticks % kTicksPerSecond) * kNanosecondsPerTick,
                      information.dwVolumeSerialNumber,
                      (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool SetModificationTime(File file, int64_t seconds, uint32_t nanoseconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + nanoseconds / kNanosecondsPerTick;
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(AsHandle(file), nullptr, nullptr, &written) != FALSE;
}

// ReplaceFile keeps the replaced file's attributes and access; a new file
// gets its folder's, as any new file does.
void GiveUsualPermissions(File, File, const std::string&) {}

bool Remove(const std::string& path, bool ifPresent) {
  return DeleteFileA(path.c_str()) || (ifPresent && GetLastError() == ERROR_FILE_NOT_FOUND);
}

std::string ErrorText() { return SystemErrorText(GetLastError()); }

}  // namespace ambrelt::host::sys
