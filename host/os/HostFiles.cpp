// Reading the recording and writing the output over the ports' file calls.
// The output's path is walked once; the output is written under a temporary
// name in the folder the walk reached and renamed over the name it reached
// there; the temporary file goes when a signal ends the run.
#include "host/os/HostFiles.h"

#include <algorithm>
#include <random>

#include "host/os/FileLoops.h"
#include "host/os/FileSystem.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

namespace {

constexpr char kTemporaryInfix[] = ".ambrelt-";  // ".NAME.ambrelt-XXXXXX", hidden beside NAME
constexpr size_t kTemporaryLetters = 6;
constexpr int kTemporaryAttempts = 100;  // names taken already before the host gives up

constexpr char kShortenedMark = '~';
constexpr size_t kHashDigits = 16;

// FNV-1a, 64 bits: stable across runs and systems, as a shortened name must be.
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool ContinuesCharacter(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string HiddenName(const std::string& file, size_t longestSuffix) {
  if (1 + file.size() + longestSuffix <= kNameLimit) return "." + file;
  // ".", the kept start, "~", the hash, then the suffix: within the limit.
  const size_t room = kNameLimit - longestSuffix - 1 - 1 - kHashDigits;
  size_t kept = std::min(room, file.size());
  while (kept > 0 && kept < file.size() && ContinuesCharacter(static_cast<unsigned char>(file[kept]))) --kept;
  char hash[kHashDigits + 1];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(file)));
  std::string hidden = ".";
  hidden.append(file, 0, kept);
  hidden += kShortenedMark;
  hidden += hash;
  return hidden;
}

std::string HiddenNameBeside(const std::string& path, size_t longestSuffix) {
  return JoinPath(DirectoryOf(path), HiddenName(FileNameOf(path), longestSuffix));
}

namespace {

// "-PROCESS-START-" and the letters, each number at most 20 digits.
constexpr size_t kTemporaryLongestSuffix = sizeof kTemporaryInfix - 1 + 20 + 1 + 20 + 1 + kTemporaryLetters;

// The start of the names of target's unfinished copies, a name in its folder.
std::string TemporaryPrefix(const std::string& target) {
  return HiddenName(FileNameOf(target), kTemporaryLongestSuffix) + kTemporaryInfix;
}

// The process and its start in the name, so that a later run can tell a dead run's copy from a live one's.
std::string TemporaryName(const std::string& target, std::mt19937& random) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static const uint64_t start = LifeOfProcess(OwnProcessId()).Start;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string name = TemporaryPrefix(target) + std::to_string(OwnProcessId()) + "-" + std::to_string(start) + "-";
  for (size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[pick(random)];
  return name;
}

// Digits up to the separator; the position after it.
std::optional<uint64_t> NumberBefore(const std::string& text, size_t& at, char separator) {
  const size_t end = text.find(separator, at);
  if (end == std::string::npos || end == at || end - at > 20) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = at; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  at = end + 1;
  return value;
}

}  // namespace

std::optional<CopyWriter> WriterOfUnfinishedCopy(const std::string& target, const std::string& entry) {
  const std::string prefix = TemporaryPrefix(target);
  if (entry.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  size_t at = prefix.size();
  const std::optional<uint64_t> process = NumberBefore(entry, at, '-');
  const std::optional<uint64_t> start = process ? NumberBefore(entry, at, '-') : std::nullopt;
  if (!start || entry.size() - at != kTemporaryLetters) return std::nullopt;
  return CopyWriter{*process, *start};
}

std::optional<uint64_t> FileSize(const std::string& path) {
  const std::optional<FileIdentity> identity = sys::IdentityOf(path);
  return identity ? std::optional<uint64_t>(identity->Size) : std::nullopt;
}

bool SameFile(const std::string& first, const std::string& second) {
  const std::optional<FileIdentity> one = sys::IdentityOf(first);
  const std::optional<FileIdentity> other = sys::IdentityOf(second);
  return one && other && SameFile(*one, *other);
}

bool OutputIsInput(const std::string& input, const std::string& output) {
  const auto regularIdentity = [](const std::string& name, sys::File stream) -> std::optional<FileIdentity> {
    if (name != kStandardStream) return sys::KindOf(name) == sys::Kind::kRegular ? sys::IdentityOf(name) : std::nullopt;
    return sys::KindOf(stream) == sys::Kind::kRegular ? sys::IdentityOf(stream) : std::nullopt;
  };
  const std::optional<FileIdentity> in = regularIdentity(input, sys::StandardInput());
  const std::optional<FileIdentity> out = regularIdentity(output, sys::StandardOutput());
  return in && out && SameFile(*in, *out);
}

namespace {

// This process's own descriptors by name: the system's links there lead to
// pipes no walk can follow, and no other user can place them.
bool NamesOwnDescriptor(const std::string& path) {
  return path == "/dev/stdin" || path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
}

constexpr int kOpenAttempts = 3;  // a name that keeps changing between a look and an open is given up

// A pipe or device that another user placed in a shared folder is their
// input: the host neither writes to it nor reads it, which could keep the run
// waiting for ever (as the system's protected_fifos rule). action: "read" or "write".
[[noreturn]] void RefusePlacedByOther(const std::string& action, const std::string& target, bool fifo,
                                      const std::string& maker) {
  const std::string what = fifo ? "FIFO" : "device";
  throw HostError("cannot " + action + " " + target + ": it is a " + what + " that user " + maker +
                  " made in a folder everyone may write; another user's " + what + " is never " +
                  (action == "read" ? "read" : "written to"));
}

}  // namespace

InputFile::InputFile(const std::string& path, Expect expect) : path_(path) {
  if (path == kStandardStream) {
    path_ = "standard input";
    stream_ = sys::StandardInput();
  } else if (path.empty() || NamesOwnDescriptor(path)) {
    if (sys::KindOf(path) == sys::Kind::kDirectory) throw HostError("cannot read " + path + ": is a directory");
    handle_ = sys::Handle(sys::Open(path, expect == Expect::kRegular ? sys::Use::kReadRegular : sys::Use::kRead));
    if (!handle_.Valid()) ThrowSystemError("read", path);
    stream_ = handle_.Get();
  } else {
    OpenWalked(path);
  }
  // Standard input cannot be opened again, even when the shell gave it a file.
  regular_ = path != kStandardStream && sys::KindOf(stream_) == sys::Kind::kRegular;
  if (expect == Expect::kRegular && !regular_) throw HostError("cannot read " + path_ + ": it is not a regular file");
  if (regular_) TakeIdentity();
}

InputFile::InputFile(const std::string& name, sys::File file, const sys::Place& place)
    : path_(name), nameInFolder_(place.Name), regular_(true) {
  handle_ = sys::Handle(sys::Reopen(file, sys::Use::kReadRegular));
  folder_ = sys::Handle(sys::Duplicate(place.Folder));
  if (!handle_.Valid() || !folder_.Valid()) ThrowSystemError("read", name);
  stream_ = handle_.Get();
  if (sys::KindOf(stream_) != sys::Kind::kRegular) throw HostError("cannot read " + path_ + ": it is not a regular file");
  TakeIdentity();
}

InputFile::~InputFile() = default;

void InputFile::OpenWalked(const std::string& path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The path is walked as a write walks it: another user's link in a shared
    // sticky folder is never followed, so no one leads the run to read a file
    // of the user's that it was not given.
    sys::Walk walk = WalkOrThrow(path, std::nullopt, "read", path);
    folder_ = sys::Handle(walk.At.Folder);
    nameInFolder_ = walk.At.Name;
    const std::optional<sys::NameFacts> facts = sys::FactsIn(folder_.Get(), nameInFolder_);
    if (!facts) ThrowSystemError("read", path);
    if (facts->What == sys::Kind::kDirectory) throw HostError("cannot read " + path + ": is a directory");
    if (facts->Link) continue;  // a link put there after the walk: walked in turn
    // Opened without waiting for a writer, never through a link at the name, and looked at once open.
    sys::Handle opened(sys::OpenIn(folder_.Get(), nameInFolder_, sys::Use::kReadRegular));
    if (!opened.Valid()) {
      const std::string reason = sys::ErrorText();
      const std::optional<sys::NameFacts> now = sys::FactsIn(folder_.Get(), nameInFolder_);
      if (now && now->Link) continue;
      throw HostError("cannot read " + path + ": " + reason);
    }
    if (sys::KindOf(opened.Get()) == sys::Kind::kRegular) {
      handle_ = std::move(opened);
      stream_ = handle_.Get();
      return;
    }
    // A pipe or a device that another user placed in a shared folder is their
    // input, which could keep the run waiting for ever (as protected_fifos).
    const std::optional<FileIdentity> first = sys::IdentityOf(opened.Get());
    if (!first || !SameFile(*first, facts->Identity)) continue;  // another file since the look: looked at again
    // facts are of the very file opened, as the identities agree.
    if (const std::optional<std::string> maker = sys::PlacedByOther(folder_.Get(), opened.Get()))
      RefusePlacedByOther("read", path, facts->Fifo, *maker);
    if (!facts->Fifo) {
      handle_ = std::move(opened);  // a device, read as opened (one may take a single reader)
      stream_ = handle_.Get();
      return;
    }
    // The user's own pipe is read as a pipe is: opened again waiting for a
    // writer, while the first handle keeps a writer that came first from losing its reader.
    sys::Handle waiting(sys::OpenIn(folder_.Get(), nameInFolder_, sys::Use::kRead));
    if (!waiting.Valid()) ThrowSystemError("read", path);
    const std::optional<FileIdentity> second = sys::IdentityOf(waiting.Get());
    if (!second || !SameFile(*first, *second)) continue;
    handle_ = std::move(waiting);
    stream_ = handle_.Get();
    return;
  }
  throw HostError("cannot read " + path + ": its name kept changing while it was opened");
}

void InputFile::TakeIdentity() {
  const std::optional<FileIdentity> identity = sys::IdentityOf(stream_);
  if (!identity) ThrowSystemError("read", path_);
  identity_ = *identity;
}

size_t InputFile::Read(uint8_t* buffer, size_t size) {
  if (regular_) size = static_cast<size_t>(std::min<uint64_t>(size, identity_.Size - read_));
  if (size == 0) return 0;
  const size_t got = ReadSome(stream_, path_, buffer, size);
  read_ += got;
  return got;
}

std::unique_ptr<InputFile> InputFile::Again() const {
  std::unique_ptr<InputFile> again(new InputFile());
  again->path_ = path_;
  again->handle_ = sys::Handle(sys::Reopen(stream_, sys::Use::kReadRegular));
  if (!again->handle_.Valid()) ThrowSystemError("read", path_);
  again->stream_ = again->handle_.Get();
  again->regular_ = regular_;
  again->identity_ = identity_;
  return again;
}

std::string InputFile::ChangeSinceOpen() const {
  const std::optional<FileIdentity> now = sys::IdentityOf(stream_);
  if (!now) return "it can no longer be asked about: " + sys::ErrorText();
  if (now->Size != identity_.Size)
    return "its size changed from " + std::to_string(identity_.Size) + " to " + std::to_string(now->Size) +
           " bytes while it was read";
  if (!SameModificationTime(*now, identity_)) return "it was written to while it was read";
  std::optional<FileIdentity> named;
  if (folder_.Valid()) {
    const std::optional<sys::NameFacts> facts = sys::FactsIn(folder_.Get(), nameInFolder_);
    if (facts && facts->What == sys::Kind::kRegular) named = facts->Identity;
  } else {
    named = sys::IdentityOf(path_);
  }
  if (!named || !SameFile(*named, identity_))
    return "its name was given to another file while it was read";
  return {};
}

OutputFile::OutputFile() : target_("standard output"), handle_(sys::StandardOutput()) {}

OutputFile::OutputFile(const std::string& target, bool durable) : durable_(durable) {
  sys::Walk walk = WalkOrThrow(target, std::nullopt, "write", target);
  place_ = walk.At;
  folder_ = sys::Handle(place_.Folder);
  Start(target, durable);
}

OutputFile::OutputFile(const std::string& target, sys::Place place, bool durable)
    : place_(std::move(place)), folder_(place_.Folder), durable_(durable) {
  Start(target, durable);
}

namespace {


}  // namespace

void OutputFile::Start(const std::string& target, bool durable) {
  // Messages name the file the walk reached: the folder and the last name, without links.
  target_ = place_.FolderPath + place_.Name;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const std::optional<sys::NameFacts> facts = sys::FactsIn(place_.Folder, place_.Name);
    if (!facts) ThrowSystemError("write", target);
    if (facts->What == sys::Kind::kDirectory) throw HostError("cannot write " + target + ": is a directory");
    // A link at the name is replaced, never followed: the walk followed the links there were.
    if (facts->What != sys::Kind::kOther || facts->Link) break;
    // A device or a pipe is written directly, looked at again once open.
    if (facts->PlacedByOther) RefusePlacedByOther("write", target, facts->Fifo, *facts->PlacedByOther);
    sys::Handle stream(sys::OpenIn(place_.Folder, place_.Name, sys::Use::kWriteStream));
    if (!stream.Valid()) {
      if (sys::WouldBlockWithoutReader())
        throw HostError("cannot write " + target + ": no reader on FIFO " + target + "; start the reader first");
      const std::string reason = sys::ErrorText();
      const std::optional<sys::NameFacts> now = sys::FactsIn(place_.Folder, place_.Name);
      if (now && (now->What != sys::Kind::kOther || now->Link)) continue;  // changed meanwhile: looked at again
      throw HostError("cannot write " + target + ": " + reason);
    }
    const std::optional<sys::NameFacts> opened = sys::FactsIn(place_.Folder, place_.Name);
    if (sys::KindOf(stream.Get()) == sys::Kind::kRegular) continue;  // a file now: replaced as a file, not written
    if (const std::optional<std::string> maker = sys::PlacedByOther(place_.Folder, stream.Get()))
      RefusePlacedByOther("write", target, (opened ? *opened : *facts).Fifo, *maker);
    file_ = std::move(stream);
    handle_ = file_.Get();
    return;
  }
  const std::optional<sys::NameFacts> facts = sys::FactsIn(place_.Folder, place_.Name);
  // An existing file is only ever replaced by complete data.
  durable_ = durable || (facts && facts->What == sys::Kind::kRegular);
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryAttempts && !file_.Valid(); ++attempt) {
    const std::string temporary = TemporaryName(place_.Name, random);
    file_ = sys::Handle(sys::CreateInRemovedOnSignal(place_.Folder, temporary, sys::Use::kCreate));
    if (file_.Valid()) {
      temporary_ = temporary;
      break;
    }
    // The system's reason, before asking whether the name was taken asks anew.
    const std::string reason = sys::ErrorText();
    const std::optional<sys::NameFacts> taken = sys::FactsIn(place_.Folder, temporary);
    if (!taken || taken->What == sys::Kind::kMissing) throw HostError("cannot write " + target + ": " + reason);
  }
  if (!file_.Valid()) throw HostError("cannot write " + target + ": no free temporary name beside it");
  handle_ = file_.Get();
  sys::GiveUsualPermissions(handle_, place_.Folder, place_.Name);
}

OutputFile::~OutputFile() {
  file_.Reset();
  if (!committed_ && !temporary_.empty()) sys::RemoveIn(place_.Folder, temporary_);
  if (!temporary_.empty()) sys::KeepOnSignal();
}

void OutputFile::Write(const uint8_t* data, size_t size) { WriteAll(handle_, target_, std::nullopt, data, size); }

void OutputFile::Commit() {
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  if (durable_ && !sys::Flush(handle_)) ThrowSystemError("write", target_);
  handle_ = sys::kNoFile;
  if (!sys::Close(file_.Release())) ThrowSystemError("write", target_);
  // In the folder the walk checked, under the name it checked.
  if (!sys::RenameIn(place_.Folder, temporary_, place_.Name)) ThrowSystemError("write", target_);
  committed_ = true;
  sys::KeepOnSignal();
  // Durable means the new name survives a power loss too: a run that cannot
  // promise that says so rather than end as done.
  if (durable_) FlushFolder(place_.Folder, target_);
}

}  // namespace ambrelt::host
