// `ambrelt-host play`: load the plug-in, tune, stream the recording through
// it, clean up; and what happened on the way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/os/HostSystem.h"
#include "host/play/ChannelZaps.h"
#include "host/play/EventSchedule.h"
#include "host/play/PacketLoop.h"
#include "host/play/PidRouter.h"
#include "host/play/RunPatchFiles.h"
#include "host/play/RunOutput.h"
#include "host/play/TuneExplanation.h"
#include "host/tuning/StreamTuning.h"

namespace ambrelt::host {

struct PlayOptions {
  std::string Input;
  OutputPlan Output;          // a copy, standard output, or Input itself
  std::string Plugin;         // empty: the plug-in beside the host
  std::string ProgramDir;     // an existing directory: the host's program directory as the plug-in sees it
  std::vector<std::string> PatchFiles;  // when given: just these, in a program directory made for the run (not ProgramDir)
  std::string Channel;        // FILE[:SECTION]; empty: tune from the stream
  TuningOptions Tuning;
  std::vector<ScheduledEvent> At;  // the viewer events of --at, in any order
  bool Quiet = false;
  bool CountChanges = true;   // false when no summary is reported
};

struct PluginInfo {
  std::string Name;
  std::string Version;
  std::string Type;
  int32_t Priority = 0;
};

// A tune scheduled with --at, and what it selects.
struct ScheduledTune {
  uint64_t Packet = 0;  // the tune came before this packet (0-based)
  TChannelRecord Channel{};
  TuneExplanation Explanation;
};

struct PlayReport {
  // The patch files as the plug-in read them: what the explanations below point into.
  std::shared_ptr<RunPatchFiles> PatchFiles;
  PluginInfo Plugin;
  TChannelRecord Channel{};
  TablesSeen Tables;  // the recording's PAT and PMTs, as far as tuning read them
  StreamCounts Counts;
  std::vector<RegistrationMessage> Messages;
  uint64_t MessageCount = 0;  // Messages holds the first kMessagesKept of them
  uint64_t IgnoredMessages = 0;
  std::optional<MenuItemState> Menu;  // the plug-in's item at the end, before the final event
  TuneExplanation Explanation;        // the entry the first tune applied, or why none did
  std::vector<ScheduledTune> ScheduledTunes;  // the tunes of --at, in the order they ran
  std::optional<uint64_t> WrittenInPlace;     // --in-place by changed bytes: the bytes written into the file
  ZapLog Zaps;                                // where the recording changed channel
  std::vector<uint64_t> Clicks;               // the packets the menu item was clicked before (--at N:click)
};

// Throws HostError; on any error the output is left as it was and the input
// untouched (in place: as it was, once an interrupted run's journal is undone).
PlayReport Play(const PlayOptions& options);

}  // namespace ambrelt::host
