// Asking the host to route the selected PIDs through the packet callback, or
// to stop routing them.
#pragma once

#include "interface/HostInterface.h"
#include "patching/PatchSelection.h"
#include "platform/Platform.h"

namespace ambrelt {

// Where the registration messages go and the callback they name.
struct RegistrationTarget {
  platform::WindowHandle Window;
  PacketCallbackFn Callback;
};

// Sends the add or remove message for every PID of the set, in order.
// False (and nothing sent) when the set is empty.
bool RegisterPids(const PidSet& pids, const RegistrationTarget& target, bool add);

}  // namespace ambrelt
