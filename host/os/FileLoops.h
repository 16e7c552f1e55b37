// Whole transfers over the ports' single calls, in chunks the systems take,
// and the one policy for a failed call: HostError "cannot VERB NAME: why".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/os/FileSystem.h"

namespace ambrelt::host {

// "cannot " + action + " " + name + ": " + the system's reason.
[[noreturn]] void ThrowSystemError(const std::string& action, const std::string& name);

// path walked once (sys::WalkTo), the last name opened with open when given.
// HostError "cannot " + action + " " + name + ": ..." when the path leads
// through a link another user made in a shared folder (the host writes
// through no such link, as the system itself may refuse to, and with action
// "read" follows none), or when a folder on it cannot be walked. The caller
// owns the folder and file it returns.
sys::Walk WalkOrThrow(const std::string& path, std::optional<sys::Use> open, const std::string& action,
                      const std::string& name);

// Up to size bytes from the file's position; 0 at the end.
size_t ReadSome(sys::File file, const std::string& name, uint8_t* data, size_t size);
// Exactly size bytes at offset, or HostError ("it ends early" at the end).
void ReadExactly(sys::File file, const std::string& name, uint64_t offset, uint8_t* data, size_t size);
// Every byte, at offset or (none) from the file's position.
void WriteAll(sys::File file, const std::string& name, std::optional<uint64_t> offset, const uint8_t* data,
              size_t size);
// A rename or removal in folder reaches the disk, or HostError naming name:
// whoever relies on the name being there (or gone) after a power loss must
// hear that it may not be.
void FlushFolder(sys::File folder, const std::string& name);

}  // namespace ambrelt::host
