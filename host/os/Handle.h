// One owner for an open file or folder of the ports (FileSystem.h): closed
// when its owner goes, so that no path out of a constructor leaks it.
#pragma once

#include <utility>

#include "host/os/FileSystem.h"

namespace ambrelt::host::sys {

class Handle {
 public:
  Handle() = default;
  explicit Handle(File file) : file_(file) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : file_(std::exchange(other.file_, kNoFile)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      file_ = std::exchange(other.file_, kNoFile);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  File Get() const { return file_; }
  bool Valid() const { return file_ != kNoFile; }
  // The file, no longer owned.
  File Release() { return std::exchange(file_, kNoFile); }
  void Reset() {
    if (file_ != kNoFile) Close(file_);
    file_ = kNoFile;
  }

 private:
  File file_ = kNoFile;
};

}  // namespace ambrelt::host::sys
