// UConfigDir. Until the configuration reader lands, the patch files live in
// the host's program directory.
#include "channel/UConfigDir.h"

#include "platform/Platform.h"

namespace ambrelt {

TConfigDir ReadUserMode() {
  TConfigDir config;
  const std::string exe = platform::HostExecutablePath();
  config.ExeDir = exe.substr(0, exe.find_last_of(platform::kPathSeparator) + 1);
  return config;
}

std::string GetConfigDir(const TConfigDir& config) { return config.ExeDir; }

}  // namespace ambrelt
