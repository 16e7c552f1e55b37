// Channel-list files, read by the patch files' own channel-section reader.
#include "host/tuning/ChannelList.h"

#include "channel/IniFile.h"
#include "channel/PatchFiles.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

ChannelChoice ParseChannelChoice(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (FileExists(text) || colon == std::string::npos || colon == 0 ||
      text.find_first_of("/\\", colon) != std::string::npos)
    return {text, kDefaultChannelSection};
  const std::string section = text.substr(colon + 1);
  return {text.substr(0, colon), section.empty() ? std::string(kDefaultChannelSection) : section};
}

TChannelRecord ReadListedChannel(const ChannelChoice& choice) {
  if (DirectoryExists(choice.File))
    throw HostError("channel file " + choice.File + " is a directory, not a channel-list file");
  if (!FileExists(choice.File)) throw HostError("channel file " + choice.File + " does not exist");
  const std::optional<TIniFile> ini = LoadIniFile(choice.File);
  if (!ini) throw HostError("cannot read channel file " + choice.File);
  if (!SectionExists(*ini, choice.Section))
    throw HostError("channel file " + choice.File + " has no section [" + choice.Section + "]");
  // A channel list has no "Patch" section: only the section's own PatchType counts.
  return ReadChannel(*ini, choice.Section, /*fileFlags=*/0);
}

}  // namespace ambrelt::host
