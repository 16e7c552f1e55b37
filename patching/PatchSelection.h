// Choosing the patch entries of the tuned channel and gathering the PIDs
// whose packets they need to edit.
#pragma once

#include <cstdint>
#include <span>

#include "channel/UTuner.h"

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
struct SelectedPatches {
  const TChannelRecord* ActiveEntry;  // element of the list walked, or null
  bool WaitForPesStart;               // some matching entry asked for the scrambled marking
};

// Walks patchList in order, adds the PIDs of every entry that matches
// current to pids, and picks the first matching entry after which pids is
// not empty as the active one.
SelectedPatches SelectPatches(const TChannelRecord& current, std::span<const TChannelRecord> patchList, PidSet& pids);

}  // namespace ambrelt
