// `ambrelt-host play`: load the plug-in, tune, stream the recording through
// it, clean up; and what happened on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/HostSystem.h"
#include "host/PacketLoop.h"
#include "host/PidRouter.h"
#include "host/StreamTuning.h"

namespace ambrelt::host {

struct PlayOptions {
  std::string Input;
  std::string Output;         // a file, or "-" for standard output; empty with InPlace
  bool InPlace = false;
  bool WholeCopy = false;     // with InPlace: a complete copy renamed over Input, not the changed bytes alone
  std::string Plugin;         // empty: the plug-in beside the host
  std::string ProgramDir;     // empty: the host's own directory
  std::string Channel;        // FILE[:SECTION]; empty: tune from the stream
  TuningOptions Tuning;
  std::vector<std::string> At;  // N:EVENT
  bool Quiet = false;
  bool CountChanges = true;   // false when no summary is reported
};

struct PluginInfo {
  std::string Name;
  std::string Version;
  std::string Type;
  int32_t Priority = 0;
};

struct PlayReport {
  PluginInfo Plugin;
  TChannelRecord Channel{};
  StreamCounts Counts;
  std::vector<RegistrationMessage> Messages;
  uint64_t IgnoredMessages = 0;
  std::optional<MenuItemState> Menu;  // the plug-in's item at the end, before the final event
};

// Throws HostError; on any error the output is left as it was and the input
// untouched (in place: as it was, once an interrupted run's journal is undone).
PlayReport Play(const PlayOptions& options);

}  // namespace ambrelt::host
