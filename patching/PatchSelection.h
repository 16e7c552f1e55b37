// Choosing the patch entries of the tuned channel, gathering their PIDs, and
// asking the host to route those PIDs through the packet callback.
#pragma once

#include <cstdint>
#include <span>

#include "channel/UTuner.h"
#include "patching/PidRegistration.h"
#include "platform/Platform.h"

namespace ambrelt {

constexpr uint32_t kMaxPids = 8;

// Distinct valid PIDs in insertion order.
struct PidSet {
  uint16_t Pids[kMaxPids];
  uint32_t Count;
};

// Appends pid unless the set is full, pid is invalid, or already present.
void AddPid(PidSet& pids, uint16_t pid);

// What the walk over the patch list chose.
struct PatchSelection {
  const TChannelRecord* ActiveEntry;  // element of the list walked, or null
  bool WaitForPesStart;               // some matching entry asked for the scrambled marking
};

// Walks patchList in order, adds the PIDs of every entry that matches
// current to pids, and picks the first matching entry after which pids is
// not empty as the active one.
PatchSelection SelectPatches(const TChannelRecord& current, std::span<const TChannelRecord> patchList,
                             PidSet& pids);

// Where the registration messages go and what the menu item shows afterwards.
struct RegistrationTarget {
  platform::WindowHandle Window;
  platform::MenuHandle PluginMenu;
  PacketCallbackFn Callback;
  bool PatchingEnabled;
};

// Sends the add or remove message for every PID of the set, in order, then
// refreshes the menu item. False (and nothing sent or refreshed) when the set is empty.
bool RegisterPids(const PidSet& pids, const RegistrationTarget& target, bool add);

}  // namespace ambrelt
