// PID registration: one message per PID to the host window.
#include "patching/PidRegistration.h"

namespace ambrelt {

bool RegisterPids(const PidSet& pids, const RegistrationTarget& target, bool add) {
  if (pids.Count == 0) return false;
  // One record, built once; only its PID changes.
  PidRegistration registration{0, target.Callback, kRegistrationMode};
  const uint32_t request = add ? kRequestAddPid : kRequestRemovePid;
  for (uint32_t i = 0; i < pids.Count; ++i) {
    registration.Pid = pids.Pids[i];
    platform::SendToWindow(target.Window, kPidRegistrationMessage, request, &registration);
  }
  return true;
}

}  // namespace ambrelt
