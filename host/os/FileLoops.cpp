// The loops every port used to write for itself.
#include "host/os/FileLoops.h"

#include <algorithm>

#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

size_t Chunk(size_t size) { return std::min(size, sys::kMaxTransfer); }

}  // namespace

// Call it right after the failed call: sys::ErrorText() speaks of the last one, so another call in
// between could replace the reason.
void ThrowSystemError(const std::string& action, const std::string& name) {
  throw HostError("cannot " + action + " " + name + ": " + sys::ErrorText());
}

sys::Walk WalkOrThrow(const std::string& path, std::optional<sys::Use> open, const std::string& action,
                      const std::string& name) {
  const sys::Walk walk = sys::WalkTo(path, open);
  if (walk.Result == sys::WalkResult::kFailed) ThrowSystemError(action, name);
  if (walk.Result == sys::WalkResult::kOthersLink)
    throw HostError("cannot " + action + " " + name + ": it leads through a link that user " + walk.LinkMaker +
                    " made in a folder everyone may write; another user's link is never " +
                    (action == "read" ? "followed" : "written through"));
  return walk;
}

size_t ReadSome(sys::File file, const std::string& name, uint8_t* data, size_t size) {
  const std::optional<size_t> got = sys::Read(file, data, Chunk(size));
  if (!got) ThrowSystemError("read", name);
  return *got;
}

void ReadExactly(sys::File file, const std::string& name, uint64_t offset, uint8_t* data, size_t size) {
  while (size > 0) {
    const std::optional<size_t> got = sys::ReadAt(file, offset, data, Chunk(size));
    if (!got) ThrowSystemError("read", name);
    // A read of 0 bytes is the end of the file; without this check the loop would never finish,
    // since size would no longer shrink.
    if (*got == 0) throw HostError("cannot read " + name + ": it ends early");
    data += *got;
    offset += *got;
    size -= *got;
  }
}

void WriteAll(sys::File file, const std::string& name, std::optional<uint64_t> offset, const uint8_t* data,
              size_t size) {
  while (size > 0) {
    const std::optional<size_t> written =
        offset ? sys::WriteAt(file, *offset, data, Chunk(size)) : sys::Write(file, data, Chunk(size));
    if (!written) ThrowSystemError("write", name);
    if (*written == 0) throw HostError("cannot write " + name + ": nothing written");
    data += *written;
    size -= *written;
    // Only a positional write tracks its place here, in its own copy of offset; otherwise
    // sys::Write moves the file's position itself. A size of 0 makes no call at all.
    if (offset) *offset += *written;
  }
}

void FlushFolder(sys::File folder, const std::string& name) {
  if (!sys::FlushFolder(folder)) ThrowSystemError("write", name);
}

}  // namespace ambrelt::host
