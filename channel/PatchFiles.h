// Patch files: the user's "*.patch" files that say which channels get which patch.
#pragma once

#include <string>
#include <vector>

#include "channel/UTuner.h"

namespace ambrelt {

// Every entry of every patch file of the directory, in file-name order.
std::vector<TChannelRecord> LoadPatchFiles(const std::string& directory);

}  // namespace ambrelt
