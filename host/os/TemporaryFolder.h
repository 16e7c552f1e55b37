// A private folder for the length of one run, holding files the host writes
// into it: removed with them when the object goes, and (POSIX) by an ending
// signal before it ends the process.
#pragma once

#include <string>
#include <vector>

namespace ambrelt::host {

struct FolderFile {
  std::string Name;   // in the folder
  std::string Bytes;
};

class TemporaryFolder {
 public:
  // In the system's folder for temporary files, named prefix and a random
  // part. Throws HostError, leaving nothing behind, when the folder or a file
  // cannot be made.
  TemporaryFolder(const std::string& prefix, const std::vector<FolderFile>& files);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Ends with a separator.
  const std::string& Path() const { return path_; }

 private:
  void Remove();

  std::string path_;
  std::vector<std::string> made_;  // the files, in the order they were made
};

}  // namespace ambrelt::host
