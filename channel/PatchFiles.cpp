// Patch files. The loader lands with the configuration reader; until then no
// patch is loaded.
#include "channel/PatchFiles.h"

namespace ambrelt {

std::vector<TChannelRecord> LoadPatchFiles(const std::string&) { return {}; }

}  // namespace ambrelt
