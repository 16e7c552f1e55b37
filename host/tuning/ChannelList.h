// --channel FILE[:SECTION]: a channel record from a channel-list INI file
// whose sections use the keys, defaults and conversions of a patch file's
// channel sections.
#pragma once

#include <string>

#include "channel/UTuner.h"

namespace ambrelt::host {

constexpr char kDefaultChannelSection[] = "Channel0";

struct ChannelChoice {
  std::string File;
  std::string Section;
};

// FILE[:SECTION]. The text is the file alone when it names an existing file
// or when what follows its last ':' looks like a path rather than a section.
ChannelChoice ParseChannelChoice(const std::string& text);

// Throws HostError when the file or the section does not exist.
TChannelRecord ReadListedChannel(const ChannelChoice& choice);

}  // namespace ambrelt::host
