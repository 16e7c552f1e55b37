// For each patch entry, what a tune to the channel it describes would
// register, by the plug-in's own selection over the whole list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "channel/UTuner.h"
#include "patching/PatchSelection.h"

namespace ambrelt::host {

struct TuneResult {
  PidSet Pids{};
  std::optional<size_t> Active;  // index in the list of the entry that drives the patcher
  bool WaitForPesStart = false;
};

// A tune to channel over list: SelectPatches itself.
TuneResult TuneTo(const TChannelRecord& channel, std::span<const TChannelRecord> list);

// TuneTo(list[i], list) for every i, in time linear in the list's length:
// entries are grouped by the fields the matching rule compares, so a tune
// walks only the groups it can match, and entries that describe one channel
// share one walk.
std::vector<TuneResult> TuneEachEntry(std::span<const TChannelRecord> list);

}  // namespace ambrelt::host
