// Patch selection: the walk over the patch list and the PIDs it gathers.
#include "patching/PatchSelection.h"

#include <algorithm>

#include "packet/TsPacket.h"

namespace ambrelt {

// Gathers PIDs from the whole patch list into one set that stops growing at eight, while the
// active entry is settled early; later matches still add PIDs and can turn on the wait. The chosen
// entry is a pointer into the list, not a copy.
void AddPid(PidSet& pids, uint16_t pid) {
  if (pids.Count >= kMaxPids) return;
  if (!IsValidPid(pid)) return;
  const uint16_t* begin = pids.Pids;
  const uint16_t* end = begin + pids.Count;
  if (std::find(begin, end, pid) != end) return;
  pids.Pids[pids.Count++] = pid;
}

SelectedPatches SelectPatches(const TChannelRecord& current, std::span<const TChannelRecord> patchList, PidSet& pids) {
  SelectedPatches selection{nullptr, false};
  for (const TChannelRecord& entry : patchList) {
    if (!ChannelsMatch(current, entry)) continue;
    if ((entry.PatchFlags & kPatchAc3Pes) && (entry.AC3 & kAc3LowNibbleMask) == kAc3IsAc3) AddPid(pids, entry.APID);
    if ((entry.PatchFlags & kPatchAspectMask) && (entry.AC3 & kAc3HighNibbleMask) == 0) AddPid(pids, entry.VPID);
    if (entry.PatchFlags & kPatchScrambledFlag) {
      AddPid(pids, entry.VPID);
      AddPid(pids, entry.APID);
      selection.WaitForPesStart = true;
    }
    // A first match with no patch flags leaves an empty set empty, so the second match can become
    // active.
    if (!selection.ActiveEntry && pids.Count > 0) selection.ActiveEntry = &entry;
  }
  return selection;
}

}  // namespace ambrelt
