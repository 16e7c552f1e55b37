// Reading the recording and writing the output over the ports' file calls.
// The output is written under a temporary name beside its target and renamed
// over it; the temporary file goes when a signal ends the run.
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

std::string TemporaryName(const std::string& target, std::mt19937& random) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  const std::string file = FileNameOf(target);
  std::string name = "." + file + kTemporaryInfix;
  for (size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[pick(random)];
  return JoinPath(DirectoryOf(target), name);
}

}  // namespace

std::optional<uint64_t> FileSize(const std::string& path) {
  const std::optional<FileIdentity> identity = sys::IdentityOf(path);
  return identity ? std::optional<uint64_t>(identity->Size) : std::nullopt;
}

bool SameFile(const std::string& first, const std::string& second) {
  const std::optional<FileIdentity> one = sys::IdentityOf(first);
  const std::optional<FileIdentity> other = sys::IdentityOf(second);
  return one && other && SameFile(*one, *other);
}

InputFile::InputFile(const std::string& path, Expect expect) : path_(path), handle_(sys::kNoFile) {
  if (path == kStandardStream) {
    path_ = "standard input";
    handle_ = sys::StandardInput();
  } else {
    if (sys::KindOf(path) == sys::Kind::kDirectory) throw HostError("cannot read " + path + ": is a directory");
    handle_ = sys::Open(path, expect == Expect::kRegular ? sys::Use::kReadRegular : sys::Use::kRead);
    if (handle_ == sys::kNoFile) ThrowSystemError("read", path);
  }
  // Standard input cannot be opened again, even when the shell gave it a file.
  regular_ = path != kStandardStream && sys::KindOf(handle_) == sys::Kind::kRegular;
  if (expect == Expect::kRegular && !regular_) {
    Close();
    throw HostError("cannot read " + path_ + ": it is not a regular file");
  }
  if (!regular_) return;
  const std::optional<FileIdentity> identity = sys::IdentityOf(handle_);
  if (!identity) {
    Close();
    ThrowSystemError("read", path_);
  }
  identity_ = *identity;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != sys::kNoFile && handle_ != sys::StandardInput()) sys::Close(handle_);
  handle_ = sys::kNoFile;
}

size_t InputFile::Read(uint8_t* buffer, size_t size) {
  if (regular_) size = static_cast<size_t>(std::min<uint64_t>(size, identity_.Size - read_));
  if (size == 0) return 0;
  const size_t got = ReadSome(handle_, path_, buffer, size);
  read_ += got;
  return got;
}

std::string InputFile::ChangeSinceOpen() const {
  const std::optional<FileIdentity> now = sys::IdentityOf(handle_);
  if (!now) return "it can no longer be asked about: " + sys::ErrorText();
  if (now->Size != identity_.Size)
    return "its size changed from " + std::to_string(identity_.Size) + " to " + std::to_string(now->Size) +
           " bytes while it was read";
  if (!SameModificationTime(*now, identity_)) return "it was written to while it was read";
  const std::optional<FileIdentity> named = sys::IdentityOf(path_);
  if (!named || !SameFile(*named, identity_))
    return "its name was given to another file while it was read";
  return {};
}

OutputFile::OutputFile() : target_("standard output"), handle_(sys::StandardOutput()) {}

OutputFile::OutputFile(const std::string& target, bool durable) : handle_(sys::kNoFile), durable_(durable) {
  // The file itself, so that the rename replaces it and not a link to it.
  target_ = sys::Resolved(target);
  const sys::Kind kind = sys::KindOf(target_);
  if (kind == sys::Kind::kDirectory) throw HostError("cannot write " + target + ": is a directory");
  if (kind == sys::Kind::kOther) {
    // A device or a pipe is written directly.
    handle_ = sys::Open(target_, sys::Use::kWriteDevice);
    if (handle_ == sys::kNoFile) ThrowSystemError("write", target);
    return;
  }
  // An existing file is only ever replaced by complete data.
  durable_ = durable || kind == sys::Kind::kRegular;
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryAttempts && handle_ == sys::kNoFile; ++attempt) {
    const std::string temporary = TemporaryName(target_, random);
    handle_ = sys::CreateRemovedOnSignal(temporary, sys::Use::kCreate);
    if (handle_ != sys::kNoFile) temporary_ = temporary;
    else if (!sys::NameExists(temporary)) ThrowSystemError("write", target);
  }
  if (handle_ == sys::kNoFile) throw HostError("cannot write " + target + ": no free temporary name beside it");
  sys::GiveUsualPermissions(handle_, target_);
}

OutputFile::~OutputFile() {
  if (handle_ != sys::kNoFile && handle_ != sys::StandardOutput()) sys::Close(handle_);
  if (!committed_ && !temporary_.empty()) sys::Remove(temporary_);
  if (!temporary_.empty()) sys::KeepOnSignal();
}

void OutputFile::Write(const uint8_t* data, size_t size) { WriteAll(handle_, target_, std::nullopt, data, size); }

void OutputFile::Commit() {
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  if (durable_ && !sys::Flush(handle_)) ThrowSystemError("write", target_);
  const sys::File file = handle_;
  handle_ = sys::kNoFile;
  if (!sys::Close(file)) ThrowSystemError("write", target_);
  if (!sys::Replace(temporary_, target_)) ThrowSystemError("write", target_);
  committed_ = true;
  sys::KeepOnSignal();
  // Durable means the new name survives a power loss too: a run that cannot
  // promise that says so rather than end as done.
  if (durable_) FlushDirectoryOf(target_, target_);
}

}  // namespace ambrelt::host
