// The one rule for trusting a file beside the recording: ours, ours alone to
// write, and one name.
#include "host/inplace/LeftFiles.h"

#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

std::optional<std::string> DistrustOf(const std::optional<sys::Ownership>& ownership) {
  if (!ownership) return "cannot be asked about: " + sys::ErrorText();
  if (!ownership->Regular) return "is not a regular file";
  if (!ownership->OwnedByUs) return "belongs to user " + ownership->Owner + ", not to you";
  if (ownership->OthersMayWrite) return "of user " + ownership->Owner + " can be written by other users too";
  if (ownership->Links != 1)
    return "of user " + ownership->Owner + " has " + std::to_string(ownership->Links) + " names (hard links)";
  return std::nullopt;
}

std::vector<std::string> RemoveDeadRunsCopies(const sys::Place& place) {
  std::vector<std::string> removed;
  const std::optional<std::vector<std::string>> entries = sys::EntriesOf(place.Folder);
  if (!entries) return removed;
  for (const std::string& entry : *entries) {
    const std::optional<CopyWriter> writer = WriterOfUnfinishedCopy(place.Name, entry);
    if (!writer) continue;
    // A run that still runs, or one whose start cannot be told apart, keeps its copy.
    const ProcessLife life = LifeOfProcess(writer->Process);
    if (life.Runs && (life.Start == 0 || life.Start == writer->Start)) continue;
    if (DistrustOf(sys::OwnershipIn(place.Folder, entry))) continue;
    if (sys::RemoveIn(place.Folder, entry)) removed.push_back(place.FolderPath + entry);
  }
  return removed;
}

}  // namespace ambrelt::host
