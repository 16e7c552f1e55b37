// One in-place run at a time on a recording.
#pragma once

#include <string>

#include "host/os/FileSystem.h"

namespace ambrelt::host {

// Held from before an interrupted run's journal is looked at until the run
// ends: a claim on the journal's name (every name of the file finds that
// one), whose file says which run holds it, and a lock on the recording
// itself, for names that lead to the file by another folder (a hard link).
class InPlaceLock {
 public:
  // Throws HostError, touching nothing, when another run holds either.
  explicit InPlaceLock(const std::string& path);
  ~InPlaceLock();
  InPlaceLock(const InPlaceLock&) = delete;
  InPlaceLock& operator=(const InPlaceLock&) = delete;

 private:
  std::string claimPath_;
  sys::File claim_ = sys::kNoFile;
  sys::File recording_ = sys::kNoFile;
};

}  // namespace ambrelt::host
