// The commands of ambrelt-host, one file each.
#pragma once

#include <memory>

#include "host/cli/Command.h"

namespace ambrelt::host {

std::unique_ptr<Command> MakePlayCommand();
std::unique_ptr<Command> MakeProbeCommand();
std::unique_ptr<Command> MakeLintCommand();

}  // namespace ambrelt::host
