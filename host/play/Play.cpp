// The order of the host's calls: the query functions, SetAppHandle,
// SetMenuHandle, the tune event, the stream with the scheduled actions, the
// menu read back, event 0, unload.
#include "host/play/Play.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "host/tuning/ChannelList.h"
#include "host/play/EventSchedule.h"
#include "host/play/GivenPatchFiles.h"
#include "host/text/Messages.h"
#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/play/PluginLibrary.h"
#include "host/play/Progress.h"
#include "host/play/RecordingCheck.h"
#include "host/play/ReplaySource.h"
#include "host/play/RunOutput.h"
#include "host/play/StreamFindings.h"

namespace ambrelt::host {

namespace {

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

intptr_t ReceiveForRouter(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return ReceiveMessage(*static_cast<PidRouter*>(context), message, wParam, lParam);
}

// The host window and menu the plug-in is given. Ends with event 0 when
// the run stops early, so that the plug-in lets go of them before unload.
class HostSession {
 public:
  HostSession(const PluginExports& plugin, PidRouter& router)
      : plugin_(plugin), window_(CreateHostWindow(&ReceiveForRouter, &router)), menu_(CreateHostMenu()) {
    // Without a window every registration would be lost while the run looked fine.
    if (!window_ || !menu_) {
      DestroyHostMenu(menu_);
      DestroyHostWindow(window_);
      throw HostError("cannot create the host window and menu the plug-in needs");
    }
  }
  ~HostSession() {
    if (!cleanedUp_) CleanUp();
    DestroyHostMenu(menu_);
    DestroyHostWindow(window_);
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  void* Window() const { return window_; }
  void* Menu() const { return menu_; }
  void CleanUp() {
    cleanedUp_ = true;
    plugin_.EventMsg(kEventCleanUp, nullptr);
  }

 private:
  const PluginExports& plugin_;
  void* window_;
  void* menu_;
  bool cleanedUp_ = false;
};

// The record handed over with a tune event; the plug-in reads it during the call only.
void Tune(const PluginExports& plugin, const TChannelRecord& channel) {
  TChannelRecord record = channel;
  plugin.EventMsg(kEventTuned, &record);
}

void RunAction(const PluginExports& plugin, const HostSession& session, const ScheduledEvent& action,
               const TChannelRecord& channel) {
  switch (action.Kind) {
    case EventKind::kClick:
      plugin.MenuItemClick(kMenuCommandId);
      break;
    case EventKind::kStop:
      plugin.EventMsg(kEventStop, nullptr);
      break;
    case EventKind::kStopGraph:
      plugin.StopGraph();
      break;
    case EventKind::kNull:
      plugin.EventMsg(kEventTuned, nullptr);
      break;
    case EventKind::kTune:
      Tune(plugin, channel);
      break;
    case EventKind::kReload:
      plugin.SetAppHandle(session.Window(), 0);
      break;
  }
}

// Everything a run needs, checked before the plug-in is loaded: what can be
// refused is refused here, before anything is written.
struct RunPlan {
  std::vector<ScheduledEvent> Actions;
  std::vector<TChannelRecord> ActionChannels;  // the record each action tunes to
  TChannelRecord Channel{};
  std::unique_ptr<RunOutput> Output;     // in place: claimed before Input is opened
  TablesSeen Tables;
  std::unique_ptr<InputFile> Input;
  std::unique_ptr<ReplaySource> Replay;  // over Input
  ByteSource* Stream = nullptr;          // Input, Replay after tuning from a pipe, or watched by Output
  std::string PluginPath;
};

RunPlan PlanRun(const PlayOptions& options) {
  RunPlan plan;
  plan.Actions = InRunOrder(options.At);

  std::optional<TChannelRecord> listed;
  if (!options.Channel.empty()) listed = ReadListedChannel(ParseChannelChoice(options.Channel));
  plan.Output = std::make_unique<RunOutput>(options.Output, options.Input, options.Quiet);
  // In place, the size and identity are taken once, after any undo: the run
  // reads what was there then, and writes only if that is still so.
  plan.Input = plan.Output->OpenInput();
  plan.Output->CheckInput(*plan.Input);
  plan.Replay = std::make_unique<ReplaySource>(*plan.Input);
  plan.Stream = plan.Input.get();
  if (listed) {
    plan.Channel = *listed;
    if (plan.Input->IsRegularFile()) plan.Tables.Psi = ReadTables(*plan.Input->Again(), listed->SID);
  } else if (plan.Input->IsRegularFile()) {
    // The same file read a second time, by its open handle: never its name again.
    plan.Channel = TuneFromStream(*plan.Input->Again(), options.Tuning, options.Input, &plan.Tables);
  } else {
    // A pipe cannot be opened again: the bytes read for tuning are streamed first.
    plan.Channel = TuneFromStream(*plan.Replay, options.Tuning, options.Input, &plan.Tables);
    plan.Replay->Rewind();
    plan.Stream = plan.Replay.get();
  }
  for (const ScheduledEvent& action : plan.Actions)
    plan.ActionChannels.push_back(action.Channel.empty() ? plan.Channel
                                                         : ReadListedChannel(ParseChannelChoice(action.Channel)));

  plan.Stream = &plan.Output->Open(*plan.Stream);
  plan.PluginPath = options.Plugin.empty() ? JoinPath(DirectoryOf(OwnExecutablePath()), DefaultPluginFileName())
                                           : options.Plugin;
  return plan;
}

// Loads the plug-in, plays the stream through it with the planned actions,
// cleans up and unloads; what happened goes into report.
void RunPlugin(RunPlan& plan, const PlayOptions& options, const std::string& programDir, RunPatchFiles& files,
               PlayReport& report) {
  // The plug-in reads its settings beside the program path while it loads.
  SetProgramPath(JoinPath(programDir, kProgramName));
  PluginLibrary library(plan.PluginPath);
  const PluginExports& plugin = library.Exports();
  report.Plugin = {Text(plugin.PluginName()), Text(plugin.Version()), Text(plugin.LibTyp()), plugin.PluginPriority()};

  PidRouter router;
  HostSession session(plugin, router);
  plugin.SetAppHandle(session.Window(), 0);
  plugin.SetMenuHandle(session.Menu());
  Tune(plugin, plan.Channel);
  report.Explanation = files.Explain(plan.Channel);

  ActionSchedule schedule;
  TChannelRecord tuned = plan.Channel;  // the channel of the latest tune
  for (const ScheduledEvent& action : plan.Actions) schedule.Packets.push_back(action.Packet);
  schedule.Run = [&](size_t index) {
    const ScheduledEvent& action = plan.Actions[index];
    RunAction(plugin, session, action, plan.ActionChannels[index]);
    // The plug-in reads its patch files again as it is handed the window again.
    if (action.Kind == EventKind::kReload) files.Reload();
    if (action.Kind == EventKind::kClick) report.Clicks.push_back(action.Packet);
    if (action.Kind != EventKind::kTune) return;
    tuned = plan.ActionChannels[index];
    report.ScheduledTunes.push_back({action.Packet, tuned, files.Explain(tuned)});
  };
  ChannelFollower follower(plan.Channel, options.Tuning);
  FollowZaps(schedule, follower, !UserChoseChannel(options.Channel, options.At),
             [&](const TChannelRecord& channel) -> const BriefTune& {
               Tune(plugin, channel);
               tuned = channel;
               return files.Brief(channel);
             },
             report.Zaps);
  // Each SPS is counted under what the plug-in asks as it passes: a tune, a
  // change of channel or a click changes that mid-run.
  if (options.CountChanges) {
    schedule.AskedAspect = [&] {
      return AskedAspect(files.Brief(tuned), FindPopupItem(session.Menu(), kMenuCommandId));
    };
    schedule.TunedPids = [&] { return std::pair{tuned.VPID, tuned.APID}; };
  }
  ProgressBar progress(plan.Input->Size(), !options.Quiet && StandardErrorIsTerminal());
  report.Counts = PlayStream(*plan.Stream, plan.Output->Sink(), router, schedule,
                             [&](uint64_t done) { progress.Update(done); }, options.CountChanges, plan.Channel.VPID,
                             plan.Channel.APID, /*live=*/!plan.Input->IsRegularFile());

  report.Menu = FindPopupItem(session.Menu(), kMenuCommandId);
  session.CleanUp();
  report.Messages = router.Messages;
  report.MessageCount = router.MessageCount;
  report.IgnoredMessages = router.Ignored;
}

}  // namespace

PlayReport Play(const PlayOptions& options) {
  RunPlan plan = PlanRun(options);
  // Removed when the run ends, however it ends.
  std::optional<GivenPatchFiles> given;
  if (!options.PatchFiles.empty()) given.emplace(options.PatchFiles);
  const std::string programDir = given ? given->ProgramDir() : options.ProgramDir;
  PlayReport report;
  report.Channel = plan.Channel;
  report.Tables = std::move(plan.Tables);
  // Read as the plug-in reads them when it is handed the window, and not again unless it reloads.
  report.PatchFiles = std::make_shared<RunPatchFiles>(programDir, given ? &*given : nullptr);
  RunPlugin(plan, options, programDir, *report.PatchFiles, report);
  RefuseIfNotRecording(report.Counts, options.Input);
  plan.Output->Commit(*plan.Input);
  report.WrittenInPlace = plan.Output->WrittenInPlace();
  return report;
}

}  // namespace ambrelt::host
