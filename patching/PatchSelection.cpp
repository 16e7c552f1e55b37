// Patch selection and PID registration.
#include "patching/PatchSelection.h"

#include <algorithm>

#include "menu/PluginMenu.h"

namespace ambrelt {

void AddPid(PidSet& pids, uint16_t pid) {
  if (pids.Count >= kMaxPids) return;
  if (!IsValidPid(pid)) return;
  const uint16_t* begin = pids.Pids;
  const uint16_t* end = begin + pids.Count;
  if (std::find(begin, end, pid) != end) return;
  pids.Pids[pids.Count++] = pid;
}

PatchSelection SelectPatches(const TChannelRecord& current, std::span<const TChannelRecord> patchList,
                             PidSet& pids) {
  PatchSelection selection{nullptr, false};
  for (const TChannelRecord& entry : patchList) {
    if (!ChannelsMatch(current, entry)) continue;
    if ((entry.PatchFlags & kPatchAc3Pes) && (entry.AC3 & kAc3LowNibbleMask) == kAc3IsAc3) AddPid(pids, entry.APID);
    if ((entry.PatchFlags & kPatchAspectMask) && (entry.AC3 & kAc3HighNibbleMask) == 0) AddPid(pids, entry.VPID);
    if (entry.PatchFlags & kPatchScrambledFlag) {
      AddPid(pids, entry.VPID);
      AddPid(pids, entry.APID);
      selection.WaitForPesStart = true;
    }
    if (!selection.ActiveEntry && pids.Count > 0) selection.ActiveEntry = &entry;
  }
  return selection;
}

bool RegisterPids(const PidSet& pids, const RegistrationTarget& target, bool add) {
  if (pids.Count == 0) return false;
  PidRegistration registration{0, target.Callback, kRegistrationMode};
  const uint32_t request = add ? kRequestAddPid : kRequestRemovePid;
  for (uint32_t i = 0; i < pids.Count; ++i) {
    registration.Pid = pids.Pids[i];
    platform::SendToWindow(target.Window, kPidRegistrationMessage, request, &registration);
  }
  UpdateMenuState(target.PluginMenu, add, target.PatchingEnabled);
  return true;
}

}  // namespace ambrelt
