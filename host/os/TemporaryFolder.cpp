// The folder and its files made through the ports' calls, removed in reverse.
#include "host/os/TemporaryFolder.h"

#include <optional>

#include "host/os/FileLoops.h"
#include "host/os/FileSystem.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

// Builds the folder with all its files, or undoes what it made and throws. Each path goes into
// made_ as soon as its file exists and before its bytes are written, so Remove also takes a
// half-written file. The catch has to call Remove itself, because the destructor does not run when
// the constructor throws.
TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::vector<FolderFile>& files) {
  const std::optional<std::string> folder = sys::CreateFolderRemovedOnSignal(prefix);
  if (!folder) ThrowSystemError("make", "a temporary folder");
  path_ = *folder;
  try {
    for (const FolderFile& file : files) {
      const std::string path = JoinPath(path_, file.Name);
      const sys::File handle = sys::CreateInFolder(path);
      if (handle == sys::kNoFile) ThrowSystemError("write", path);
      made_.push_back(path);
      try {
        WriteAll(handle, path, std::nullopt, reinterpret_cast<const uint8_t*>(file.Bytes.data()), file.Bytes.size());
      } catch (...) {
        sys::Close(handle);
        throw;
      }
      if (!sys::Close(handle)) ThrowSystemError("write", path);
    }
  } catch (...) {
    Remove();
    throw;
  }
}

TemporaryFolder::~TemporaryFolder() { Remove(); }

void TemporaryFolder::Remove() {
  // Files go first, since a folder must be empty before it can be removed; one already gone is
  // accepted.
  for (auto file = made_.rbegin(); file != made_.rend(); ++file) sys::Remove(*file, /*ifPresent=*/true);
  made_.clear();
  sys::RemoveFolder(path_);
  sys::KeepFolderOnSignal();
}

}  // namespace ambrelt::host
