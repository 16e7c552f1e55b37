// play --patch FILE...: the plug-in loads just these files, through its own
// loader, from a program directory the host makes for the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/os/TemporaryFolder.h"
#include "host/play/TuneExplanation.h"

namespace ambrelt::host {

// The files' contents as they are now, copied in the given order, beside a
// UserMode.ini that keeps the plug-in reading that directory. The directory
// goes with the object; the directories of runs that are gone go first.
// Throws HostError when a file cannot be read.
class GivenPatchFiles {
 public:
  explicit GivenPatchFiles(const std::vector<std::string>& paths);

  // Ends with a separator.
  const std::string& ProgramDir() const { return folder_->Path(); }
  // An explanation of a tune in ProgramDir, told with the files as the user named them.
  void NameGivenFiles(TuneExplanation& explanation) const;
  // The same for the files as read from ProgramDir.
  void NameGivenFiles(LoadedPatchFiles& files) const;

 private:
  void NameGivenFiles(PatchEntries& loaded) const;
  std::vector<std::string> given_;
  std::vector<std::string> copies_;  // in ProgramDir, in the order of given_
  std::optional<TemporaryFolder> folder_;  // made after the folders of dead runs are removed
};

}  // namespace ambrelt::host
