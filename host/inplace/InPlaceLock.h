// One in-place run at a time on a recording, and the recording found once.
#pragma once

#include <string>

#include "host/os/FileSystem.h"
#include "host/os/Handle.h"

namespace ambrelt::host {

// The recording's path walked once (never through another user's link in a
// shared folder), the file opened once there, and held from before an
// interrupted run's journal is looked at until the run ends: a claim created
// in the same folder beside it (every name of the file in that folder finds
// it), whose file says which run holds it, and a lock on the opened file
// itself, for names that lead to it by another folder (a hard link). The
// journal, the writes and the reading all go through these handles.
class InPlaceLock {
 public:
  // The file is opened for reading (and locked) only: writing it takes a
  // handle of its own (sys::Reopen), which a whole copy needs not. Throws
  // HostError, touching nothing, when another run holds either, or the file
  // is no regular file.
  explicit InPlaceLock(const std::string& path);
  ~InPlaceLock();
  InPlaceLock(const InPlaceLock&) = delete;
  InPlaceLock& operator=(const InPlaceLock&) = delete;

  // The folder (handle) and the recording's name in it; the file as opened there.
  const sys::Place& Where() const { return place_; }
  sys::File Recording() const { return recording_.Get(); }

 private:
  sys::Handle folder_;
  sys::Place place_;  // its Folder owned by folder_
  sys::Handle recording_;
  std::string claimName_;
  sys::File claim_ = sys::kNoFile;
};

}  // namespace ambrelt::host
