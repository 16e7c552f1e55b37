// Channel-list files, read like the channel sections of a patch file.
#include "host/ChannelList.h"

#include "host/HostError.h"
#include "host/HostSystem.h"

namespace ambrelt::host {

// Splits at the last colon: "list.ini:Movies" gives section Movies, "list.ini:" the default one.
// The text is a file name as a whole if such a file exists, or if a slash or backslash follows the
// colon, as in "C:\list.ini".
ChannelSpec ParseChannelSpec(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (FileExists(text) || colon == std::string::npos || colon == 0 ||
      text.find_first_of("/\\", colon) != std::string::npos)
    return {text, kDefaultChannelSection};
  const std::string section = text.substr(colon + 1);
  return {text.substr(0, colon), section.empty() ? std::string(kDefaultChannelSection) : section};
}

TChannelRecord ReadChannel(const ChannelSpec& spec) {
  if (!FileExists(spec.File)) throw HostError("channel file " + spec.File + " does not exist");
  throw HostError("channel files cannot be read yet");
}

}  // namespace ambrelt::host
