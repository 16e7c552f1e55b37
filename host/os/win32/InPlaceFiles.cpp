// The in-place patch's file operations with Windows calls: positioned reads
// and writes through SetFilePointerEx, FlushFileBuffers, the file id from
// GetFileInformationByHandle, the journal's draft moved into place.
#include "host/os/InPlaceFiles.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "host/os/HostError.h"
#include "host/os/HostSystem.h"
#include "host/os/win32/SystemError.h"

namespace ambrelt::host {

namespace {

constexpr char kJournalSuffix[] = ".ambrelt-undo";
constexpr char kDraftSuffix[] = ".new";
constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
constexpr uint32_t kNanosecondsPerTick = 100;

std::string Reason() { return SystemErrorText(GetLastError()); }

// ReadFile and WriteFile take at most a DWORD of bytes per call.
DWORD ChunkSize(size_t size) {
  // Without the limit the cast would drop the high bits, and a size of exactly 4 GiB would become
  // 0. With it, 5368709120 bytes go as 4294967295 and then at most 1073741825, which is why the
  // callers loop.
  return static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
}

// The name depends on the path alone, so a later run given the same path finds the journal an
// earlier one left. The colon counts as a separator for paths relative to a drive: "C:take.wav"
// gives the name "take.wav", the journal ".take.wav.ambrelt-undo" and the draft
// ".take.wav.ambrelt-undo.new".
std::string JournalPathOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  return JoinPath(DirectoryOf(path), "." + name + kJournalSuffix);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Seek(HANDLE file, uint64_t offset, const std::string& name) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) throw HostError("cannot read " + name + ": " + Reason());
}

// Fills the whole buffer or throws. ReadFile may deliver less than asked, so the loop goes on from
// where it stopped; success with 0 bytes is the end of the file.
void ReadExactly(HANDLE file, const std::string& name, uint64_t offset, uint8_t* data, size_t size) {
  Seek(file, offset, name);
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(file, data, ChunkSize(size), &got, nullptr)) throw HostError("cannot read " + name + ": " + Reason());
    if (got == 0) throw HostError("cannot read " + name + ": it ends early");
    data += got;
    size -= got;
  }
}

// Writes from the handle's current position, so a caller that needs an offset must seek first. A
// successful write of 0 bytes throws, since the loop would otherwise never end.
void WriteAll(HANDLE file, const std::string& name, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, ChunkSize(size), &written, nullptr))
      throw HostError("cannot write " + name + ": " + Reason());
    if (written == 0) throw HostError("cannot write " + name + ": nothing written");
    data += written;
    size -= written;
  }
}

// Patches one open file and keeps its undo journal beside it. The journal grows as a draft through
// StartDraft and AppendDraft and gets its real name only in PublishDraft, so an interrupted draft
// is never taken for a journal. Failures are thrown as HostError, except in DiscardDraft. Calling
// in the right order, with the journal published before the first WriteAt, is left to the caller.
class WindowsInPlaceFiles final : public InPlaceFiles {
 public:
  explicit WindowsInPlaceFiles(const std::string& path)
      : name_(path), journal_(JournalPathOf(path)), draft_(journal_ + kDraftSuffix) {
    // Others may go on reading it; the host's own reader shares writing.
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) throw HostError("cannot patch " + path + " in place: " + Reason());
    if (GetFileType(file_) != FILE_TYPE_DISK) {
      // The destructor does not run when a constructor throws, so the handle is closed here.
      CloseHandle(file_);
      throw HostError("cannot patch " + path + " in place: it is not a regular file");
    }
  }
  // An unpublished draft is deleted, but a published journal is only closed: it stays on disk
  // until RemoveJournal.
  ~WindowsInPlaceFiles() override {
    DiscardDraft();
    CloseJournal();
    CloseHandle(file_);
  }

  const std::string& Name() const override { return name_; }

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file_, &information)) throw HostError("cannot read " + name_ + ": " + Reason());
    // The seconds count from 1601, as FILETIME does, not from 1970. Ticks of 133000000012345678
    // give 13300000001 seconds and 2345678 * 100 = 234567800 nanoseconds.
    const uint64_t ticks =
        (uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime;
    return {(uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
            static_cast<int64_t>(ticks / kTicksPerSecond),
            static_cast<uint32_t>(ticks % kTicksPerSecond) * kNanosecondsPerTick, information.dwVolumeSerialNumber,
            (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  }

  void ReadAt(uint64_t offset, uint8_t* data, size_t size) override { ReadExactly(file_, name_, offset, data, size); }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    Seek(file_, offset, name_);
    WriteAll(file_, name_, data, size);
  }

  void Flush() override {
    if (!FlushFileBuffers(file_)) throw HostError("cannot write " + name_ + ": " + Reason());
  }

  void SetModificationTime(int64_t seconds, uint32_t nanoseconds) override {
    // The inverse of the split in Identity, with the same 1601 base, so a time taken from there
    // comes back exactly. Anything finer than 100 ns is dropped.
    const uint64_t ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + nanoseconds / kNanosecondsPerTick;
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (!SetFileTime(file_, nullptr, nullptr, &written)) throw HostError("cannot write " + name_ + ": " + Reason());
  }

  const std::string& JournalName() const override { return journal_; }
  bool JournalExists() override { return Exists(journal_); }

  uint64_t JournalSize() override {
    OpenJournal();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(journalFile_, &size)) throw HostError("cannot read " + journal_ + ": " + Reason());
    return static_cast<uint64_t>(size.QuadPart);
  }

  void ReadJournal(uint64_t offset, uint8_t* data, size_t size) override {
    OpenJournal();
    ReadExactly(journalFile_, journal_, offset, data, size);
  }

  void StartDraft() override {
    // A draft still open here shares nothing, so the deletion below would fail on it.
    DiscardDraft();
    // An earlier run's draft was never trusted: the file was not touched before it was published.
    if (!DeleteFileA(draft_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      throw HostError("cannot write " + draft_ + ": " + Reason());
    // The hidden attribute stays with the file when it is moved, so the published journal is
    // hidden too.
    draftFile_ = CreateFileA(draft_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (draftFile_ == INVALID_HANDLE_VALUE) throw HostError("cannot write " + draft_ + ": " + Reason());
  }

  void AppendDraft(const uint8_t* data, size_t size) override { WriteAll(draftFile_, draft_, data, size); }

  void PublishDraft() override {
    // The contents must be on disk before the move, or a power loss could leave a journal with its
    // final name and incomplete data.
    if (!FlushFileBuffers(draftFile_)) throw HostError("cannot write " + draft_ + ": " + Reason());
    HANDLE draft = draftFile_;
    // Cleared before closing, so that a failure below does not make the destructor close the
    // handle a second time.
    draftFile_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(draft)) throw HostError("cannot write " + draft_ + ": " + Reason());
    // Both names are in the same folder, so this is a rename and not a copy; it returns only once
    // the move has reached the disk.
    if (!MoveFileExA(draft_.c_str(), journal_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw HostError("cannot write " + journal_ + ": " + Reason());
  }

  void DiscardDraft() noexcept override {
    // Also the case after PublishDraft, when there is no draft left to delete.
    if (draftFile_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(draftFile_);
    draftFile_ = INVALID_HANDLE_VALUE;
    DeleteFileA(draft_.c_str());
  }

  void RemoveJournal() override {
    // A file deleted while a handle is open can keep its name until that handle closes.
    CloseJournal();
    if (!DeleteFileA(journal_.c_str())) throw HostError("cannot remove " + journal_ + ": " + Reason());
  }

 private:
  // Opens the journal at its first use and keeps the handle for later reads, until CloseJournal.
  void OpenJournal() {
    if (journalFile_ != INVALID_HANDLE_VALUE) return;
    journalFile_ = CreateFileA(journal_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (journalFile_ == INVALID_HANDLE_VALUE) throw HostError("cannot read " + journal_ + ": " + Reason());
  }

  void CloseJournal() {
    if (journalFile_ != INVALID_HANDLE_VALUE) CloseHandle(journalFile_);
    journalFile_ = INVALID_HANDLE_VALUE;
  }

  std::string name_;
  std::string journal_;
  // Must stay declared after journal_: members are initialized in this order, and draft_ is built
  // from journal_.
  std::string draft_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE journalFile_ = INVALID_HANDLE_VALUE;
  HANDLE draftFile_ = INVALID_HANDLE_VALUE;
};

}  // namespace

// Needs only the path, so it can be asked without opening the recording for writing.
bool UndoJournalExists(const std::string& path) { return Exists(JournalPathOf(path)); }

std::unique_ptr<InPlaceFiles> OpenInPlaceFiles(const std::string& path) {
  return std::make_unique<WindowsInPlaceFiles>(path);
}

}  // namespace ambrelt::host
