// The order of the host's calls: the query functions, SetAppHandle,
// SetMenuHandle, the tune event, the stream with the scheduled actions, the
// menu read back, event 0, unload.
#include "host/Play.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "host/ChannelList.h"
#include "host/HostActions.h"
#include "host/HostError.h"
#include "host/HostFiles.h"
#include "host/InPlaceFiles.h"
#include "host/InPlacePatch.h"
#include "host/PluginLibrary.h"
#include "host/Progress.h"
#include "host/ReplaySource.h"

namespace ambrelt::host {

namespace {

constexpr char kProgramName[] = "ambrelt-host";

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

void RunAction(const PluginExports& plugin, const HostSession& session, const HostAction& action,
               const TChannelRecord& channel) {
  switch (action.Kind) {
    case ActionKind::kClick:
      plugin.MenuItemClick(kMenuCommandId);
      break;
    case ActionKind::kStop:
      plugin.EventMsg(kEventStop, nullptr);
      break;
    case ActionKind::kStopGraph:
      plugin.StopGraph();
      break;
    case ActionKind::kNull:
      plugin.EventMsg(kEventTuned, nullptr);
      break;
    case ActionKind::kTune:
      Tune(plugin, channel);
      break;
    case ActionKind::kReload:
      plugin.SetAppHandle(session.Window(), 0);
      break;
  }
}

std::string ProgramDirectory(const PlayOptions& options) {
  if (options.ProgramDir.empty()) return DirectoryOf(OwnExecutablePath());
  if (!DirectoryExists(options.ProgramDir)) throw HostError("program directory " + options.ProgramDir + " does not exist");
  return options.ProgramDir;
}

// The recording to patch by changed bytes; a journal an interrupted run left
// beside it is undone first, whichever way it is patched now.
std::unique_ptr<InPlaceFiles> PrepareInPlace(const PlayOptions& options) {
  if (!options.InPlace || (options.WholeCopy && !UndoJournalExists(options.Input))) return nullptr;
  std::unique_ptr<InPlaceFiles> files = OpenInPlaceFiles(options.Input);
  const std::optional<uint64_t> restored = UndoInterruptedRun(*files);
  if (restored && !options.Quiet)
    std::fprintf(stderr, "%s: put back %llu bytes of %s from the undo journal of an interrupted run\n", kProgramName,
                 static_cast<unsigned long long>(*restored), options.Input.c_str());
  if (options.WholeCopy) return nullptr;
  return files;
}

// stream becomes the watched input when only the changed bytes are written.
std::unique_ptr<OutputSink> OpenOutput(const PlayOptions& options, InPlaceFiles* inPlace, ByteSource*& stream) {
  if (inPlace) {
    auto patch = std::make_unique<InPlacePatch>(*inPlace);
    stream = &patch->Watch(*stream);
    return patch;
  }
  if (options.InPlace) return std::make_unique<OutputFile>(options.Input, /*durable=*/true);
  if (options.Output == "-") return std::make_unique<OutputFile>();
  return std::make_unique<OutputFile>(options.Output, /*durable=*/false);
}

// Everything a run needs, checked before the plug-in is loaded: what can be
// refused is refused here, before anything is written.
struct RunPlan {
  std::vector<HostAction> Actions;
  std::vector<TChannelRecord> ActionChannels;  // the record each action tunes to
  TChannelRecord Channel{};
  std::unique_ptr<InputFile> Input;
  std::unique_ptr<ReplaySource> Replay;  // over Input
  ByteSource* Stream = nullptr;          // Input, Replay after tuning from a pipe, or watched by Output
  std::unique_ptr<InPlaceFiles> InPlace;  // when only the changed bytes are written
  std::unique_ptr<OutputSink> Output;
  std::string ProgramDirectory;
  std::string PluginPath;
};

RunPlan PlanRun(const PlayOptions& options) {
  RunPlan plan;
  for (const std::string& text : options.At) plan.Actions.push_back(ParseHostAction(text));
  plan.Actions = InRunOrder(std::move(plan.Actions));

  std::optional<TChannelRecord> listed;
  if (!options.Channel.empty()) listed = ReadListedChannel(ParseChannelChoice(options.Channel));
  plan.Input = std::make_unique<InputFile>(options.Input);
  // A pipe or a device would be written into while it is read.
  if (options.InPlace && !plan.Input->IsRegularFile())
    throw HostError("cannot patch " + options.Input + " in place: it is not a regular file");
  plan.Replay = std::make_unique<ReplaySource>(*plan.Input);
  plan.Stream = plan.Input.get();
  if (listed) {
    plan.Channel = *listed;
  } else if (plan.Input->IsRegularFile()) {
    InputFile recording(options.Input);
    plan.Channel = TuneFromStream(recording, options.Tuning, options.Input);
  } else {
    // A pipe cannot be opened again: the bytes read for tuning are streamed first.
    plan.Channel = TuneFromStream(*plan.Replay, options.Tuning, options.Input);
    plan.Replay->Rewind();
    plan.Stream = plan.Replay.get();
  }
  for (const HostAction& action : plan.Actions)
    plan.ActionChannels.push_back(action.Channel.empty() ? plan.Channel
                                                         : ReadListedChannel(ParseChannelChoice(action.Channel)));

  plan.InPlace = PrepareInPlace(options);
  plan.Output = OpenOutput(options, plan.InPlace.get(), plan.Stream);
  plan.ProgramDirectory = ProgramDirectory(options);
  plan.PluginPath = options.Plugin.empty() ? JoinPath(DirectoryOf(OwnExecutablePath()), DefaultPluginFileName())
                                           : options.Plugin;
  return plan;
}

// Loads the plug-in, plays the stream through it with the planned actions,
// cleans up and unloads; what happened goes into report.
void RunPlugin(RunPlan& plan, const PlayOptions& options, PlayReport& report) {
  // The plug-in reads its settings beside the program path while it loads.
  SetProgramPath(JoinPath(plan.ProgramDirectory, kProgramName));
  PluginLibrary library(plan.PluginPath);
  const PluginExports& plugin = library.Exports();
  report.Plugin = {Text(plugin.PluginName()), Text(plugin.Version()), Text(plugin.LibTyp()), plugin.PluginPriority()};

  PidRouter router;
  HostSession session(plugin, router);
  plugin.SetAppHandle(session.Window(), 0);
  plugin.SetMenuHandle(session.Menu());
  Tune(plugin, plan.Channel);

  ActionSchedule schedule;
  for (const HostAction& action : plan.Actions) schedule.Packets.push_back(action.Packet);
  schedule.Run = [&](size_t index) { RunAction(plugin, session, plan.Actions[index], plan.ActionChannels[index]); };
  ProgressBar progress(plan.Input->Size(), !options.Quiet && StandardErrorIsTerminal());
  report.Counts = PlayStream(*plan.Stream, *plan.Output, router, schedule,
                             [&](uint64_t done) { progress.Update(done); }, options.CountChanges);

  report.Menu = FindPopupItem(session.Menu(), kMenuCommandId);
  session.CleanUp();
  report.Messages = router.Messages;
  report.IgnoredMessages = router.Ignored;
}

}  // namespace

PlayReport Play(const PlayOptions& options) {
  RunPlan plan = PlanRun(options);
  PlayReport report;
  report.Channel = plan.Channel;
  RunPlugin(plan, options, report);
  plan.Output->Commit();
  return report;
}

}  // namespace ambrelt::host
