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
  // writable: the file is opened for writing too; without, for reading
  // where writing is refused (a whole copy replaces the file instead).
  // Throws HostError, touching nothing, when another run holds either, or
  // the file is no regular file.
  InPlaceLock(const std::string& path, bool writable);
  ~InPlaceLock();
  InPlaceLock(const InPlaceLock&) = delete;
  InPlaceLock& operator=(const InPlaceLock&) = delete;

  // The folder (handle) and the recording's name in it; the file as opened there.
  const sys::Place& Where() const { return place_; }
  sys::File Recording() const { return recording_.Get(); }
  bool Writable() const { return writable_; }
  // Why the file was opened for reading only (the system's words); empty when writable.
  const std::string& NotWritableReason() const { return notWritable_; }

 private:
  sys::Handle folder_;
  sys::Place place_;  // its Folder owned by folder_
  sys::Handle recording_;
  bool writable_ = false;
  std::string notWritable_;
  std::string claimName_;
  sys::File claim_ = sys::kNoFile;
};

}  // namespace ambrelt::host
