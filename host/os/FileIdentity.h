// What tells one file from another, and whether it was written since.
#pragma once

#include <cstdint>

namespace ambrelt::host {

struct FileIdentity {
  uint64_t Size = 0;                 // bytes
  int64_t ModifiedSeconds = 0;       // last write, seconds of the system's own clock
  uint32_t ModifiedNanoseconds = 0;  // and the fraction, 0..999999999
  uint64_t Device = 0;               // POSIX st_dev; Windows volume serial number
  uint64_t FileId = 0;               // POSIX inode; Windows file index
  bool operator==(const FileIdentity&) const = default;
};

// One file, whatever its names: the same volume and the same file on it.
inline bool SameFile(const FileIdentity& one, const FileIdentity& other) {
  return one.Device == other.Device && one.FileId == other.FileId;
}

inline bool SameModificationTime(const FileIdentity& one, const FileIdentity& other) {
  return one.ModifiedSeconds == other.ModifiedSeconds && one.ModifiedNanoseconds == other.ModifiedNanoseconds;
}

}  // namespace ambrelt::host
