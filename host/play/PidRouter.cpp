// Registration messages: the record is copied, since it lives only for the call.
#include "host/play/PidRouter.h"

#include <cstring>

namespace ambrelt::host {

intptr_t ReceiveMessage(PidRouter& router, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != kPidRegistrationMessage) return 0;
  const bool add = wParam == kRequestAddPid;
  if ((!add && wParam != kRequestRemovePid) || lParam == 0) {
    ++router.Ignored;
    return 0;
  }
  PidRegistration record;
  std::memcpy(&record, reinterpret_cast<const void*>(lParam), sizeof record);
  // The PID is checked here because it indexes Routes below; a removal may carry a null callback,
  // which is never stored.
  if (!IsValidPid(record.Pid) || (add && !record.Callback)) {
    ++router.Ignored;
    return 0;
  }
  // A second add for a PID replaces its callback. PlayStream looks here for each packet, so a
  // change made inside a callback counts from the next packet.
  router.Routes[record.Pid] = add ? record.Callback : nullptr;
  if (router.Messages.size() < kMessagesKept) router.Messages.push_back({add, record.Pid});
  ++router.MessageCount;
  return 0;
}

}  // namespace ambrelt::host
