// Copies named so that the plug-in's listing, sorted by name, keeps the order given.
#include "host/play/GivenPatchFiles.h"

#include <cstdint>

#include "channel/PatchFiles.h"
#include "channel/UConfigDir.h"
#include "host/entries/PatchSources.h"
#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"
#include "host/play/RunFolder.h"

namespace ambrelt::host {

namespace {

constexpr size_t kReadChunk = size_t{1} << 16;
// Written beside the copies: without it the plug-in would also read a
// UserMode.ini one directory above, which the host does not own.
constexpr char kUserModeText[] =
    "; Written by ambrelt-host for one run of play --patch: the patch files are in this directory.\r\n"
    "[Mode]\r\nUserMode=0\r\n";

// The command line checked the size; a file that grew since is stopped at
// one byte past the limit, not read to its end.
std::string ReadWhole(const std::string& path) {
  InputFile input(path);
  std::string bytes;
  uint8_t chunk[kReadChunk];
  while (const size_t got = input.Read(chunk, sizeof chunk)) {
    bytes.append(reinterpret_cast<const char*>(chunk), got);
    if (bytes.size() > kPatchFileLimit)
      throw HostError("patch file " + path + " grew beyond " + PatchFileLimitText() + " as it was read: not copied");
  }
  return bytes;
}

// "07-name.patch": the position, as wide as the last one's, then the file's own name.
std::string CopyName(size_t index, size_t count, const std::string& path) {
  const size_t width = std::to_string(count).size();
  std::string number = std::to_string(index + 1);
  number.insert(0, width - number.size(), '0');
  std::string name = number + "-" + FileNameOf(path);
  const std::string extension = kPatchFileExtension;
  // The plug-in lists "*.patch" only; a file given by another name is loaded all the same.
  if (name.size() < extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
    name += extension;
  return name;
}

// Whether name is one FolderFiles makes: the user-mode file, or a copy "NUMBER-NAME.patch".
bool IsFolderFile(const std::string& name) {
  if (name == kUserModeFileName) return true;
  const size_t dash = name.find('-');
  const std::string extension = kPatchFileExtension;
  return dash != std::string::npos && dash > 0 && name.find_first_not_of("0123456789") == dash &&
         name.size() > dash + 1 + extension.size() &&
         name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

std::vector<FolderFile> FolderFiles(const std::vector<std::string>& paths) {
  std::vector<FolderFile> files{{kUserModeFileName, kUserModeText}};
  for (size_t i = 0; i < paths.size(); ++i) files.push_back({CopyName(i, paths.size(), paths[i]), ReadWhole(paths[i])});
  return files;
}

}  // namespace

GivenPatchFiles::GivenPatchFiles(const std::vector<std::string>& paths) : given_(paths) {
  // A run ended by SIGKILL or a crash could not remove its folder: this one does.
  RemoveDeadRunsFolders(IsFolderFile);
  folder_.emplace(RunFolderPrefix(), FolderFiles(paths));
  for (size_t i = 0; i < paths.size(); ++i) copies_.push_back(JoinPath(folder_->Path(), CopyName(i, paths.size(), paths[i])));
}

void GivenPatchFiles::NameGivenFiles(TuneExplanation& explanation) const {
  // The directory is the host's own device, not where the user keeps the files.
  explanation.Config.reset();
  NameGivenFiles(explanation.Loaded);
}

void GivenPatchFiles::NameGivenFiles(LoadedPatchFiles& files) const {
  files.Config.reset();
  NameGivenFiles(files.Loaded);
}

void GivenPatchFiles::NameGivenFiles(PatchEntries& loaded) const {
  for (PatchSourceFile& file : loaded.Files)
    for (size_t i = 0; i < copies_.size(); ++i) {
      if (file.Path != copies_[i]) continue;
      file.Path = given_[i];
      for (TDiagnostic& diagnostic : file.Diagnostics) diagnostic.File = given_[i];
    }
}

}  // namespace ambrelt::host
