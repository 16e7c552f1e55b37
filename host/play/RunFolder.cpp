// Folder names that carry their owner, read back to find the folders of dead runs.
#include "host/play/RunFolder.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "host/os/FileSystem.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

namespace {

constexpr char kFolderPrefix[] = "ambrelt-";
constexpr char kOwnerSeparator = '-';
constexpr size_t kDigitsLimit = 19;  // a decimal number below 2^64
// The random part the system adds to a new folder's name (POSIX mkdtemp: six letters or digits).
constexpr size_t kRandomPartLength = 6;

// Who made a folder: its process, and when that process started (0: unknown).
struct Owner {
  uint64_t Pid = 0;
  uint64_t Start = 0;
};

// The decimal number at name[at], up to the separator after it; at moves past both.
std::optional<uint64_t> NumberAt(const std::string& name, size_t& at) {
  const size_t end = name.find(kOwnerSeparator, at);
  if (end == std::string::npos || end == at || end - at > kDigitsLimit ||
      name.find_first_not_of("0123456789", at) < end)
    return std::nullopt;
  const uint64_t value = std::stoull(name.substr(at, end - at));
  at = end + 1;
  return value;
}

// The owner a folder's name states; none for a name of another form.
std::optional<Owner> OwnerNamed(const std::string& name) {
  const std::string prefix = kFolderPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  size_t at = prefix.size();
  const std::optional<uint64_t> pid = NumberAt(name, at);
  const std::optional<uint64_t> start = pid ? NumberAt(name, at) : std::nullopt;
  if (!start || name.size() - at != kRandomPartLength) return std::nullopt;
  for (size_t i = at; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return std::nullopt;
  return Owner{*pid, *start};
}

// A start the system does not say counts as the same: such a folder is kept.
bool OwnerGone(const Owner& owner) {
  const ProcessLife life = LifeOfProcess(owner.Pid);
  return !life.Runs || (owner.Start != 0 && life.Start != 0 && life.Start != owner.Start);
}

}  // namespace

std::string RunFolderPrefix() {
  const uint64_t pid = OwnProcessId();
  return kFolderPrefix + std::to_string(pid) + kOwnerSeparator + std::to_string(LifeOfProcess(pid).Start) +
         kOwnerSeparator;
}

void RemoveDeadRunsFolders(const std::function<bool(const std::string&)>& made) {
  const std::string parent = sys::TemporaryFilesFolder();
  for (const std::string& name : sys::NamesIn(parent)) {
    const std::optional<Owner> owner = OwnerNamed(name);
    if (owner && OwnerGone(*owner)) sys::RemoveOwnFolder(parent, name, made);
  }
}

}  // namespace ambrelt::host
