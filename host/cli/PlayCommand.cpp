// `ambrelt-host play`: a recording streamed through the plug-in.
#include <string>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/entries/PatchSources.h"
#include "host/os/FileSystem.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"
#include "host/play/Play.h"
#include "host/play/Summary.h"
#include "host/text/Messages.h"

namespace ambrelt::host {

namespace {

class PlayCommand final : public Command {
 public:
  void AddOptions(CLI::App& app) override {
    app.add_option("INPUT", options_.Input, "The recording (.ts); - reads standard input")->required();
    app.add_option("-o,--output", output_, "The patched copy; - for standard output");
    CLI::Option* inPlace = app.add_flag(
        "--in-place", inPlace_,
        "Patch INPUT itself: only the changed bytes are written, after an undo journal beside it");
    app.add_flag("--whole-copy", wholeCopy_,
                 "With --in-place: write a complete copy beside INPUT and rename it over INPUT")
        ->needs(inPlace);
    app.add_option("--plugin", options_.Plugin, "The plug-in library (default: the one beside the host)");
    // Where the plug-in asks the system for the host's path (Windows), its
    // program folder is the host's own: neither option could work there.
    if (ProgramDirChoosable()) {
      CLI::Option* programDir = AddProgramDirOption(app, programDir_);
      app.add_option("--patch", options_.PatchFiles,
                     "Play with just this patch file, read by the plug-in from a directory made for the run "
                     "(repeatable; instead of --program-dir)")
          ->excludes(programDir)
          ->allow_extra_args(false);
    } else {
      // Not in the help; named anyway, it is a wrong command line that says why.
      app.add_option("--program-dir,--patch", unoffered_)->group("")->allow_extra_args(false);
    }
    CLI::Option* channel =
        app.add_option("--channel", options_.Channel, "Tune to a channel of a channel-list file: FILE[:SECTION]");
    AddTuningOptions(app, tuning_, "Without --channel: the programme to tune (default: the PAT's first)");
    ExcludeTuningOptions(channel, tuning_);
    app.add_option("--at", at_,
                   "N:EVENT: before packet N, click, stop, stopgraph, null, tune, tune=FILE[:SECTION] or reload")
        ->allow_extra_args(false);
    app.add_flag("--json", json_, "Print a JSON summary on standard output");
    app.add_flag("-q,--quiet", options_.Quiet, "Print nothing but errors");
    app.add_flag("--strict", strict_, "Exit with status 1 when the plug-in changed nothing (the output is still written)");
  }

  void CheckOptions() override {
    if (!unoffered_.empty())
      throw CLI::ValidationError("--program-dir and --patch are not offered on Windows: the plug-in reads UserMode.ini "
                                 "and its patch files beside ambrelt-host.exe, so put them there");
    if (inPlace_ == !output_.empty())
      throw CLI::ValidationError("give exactly one of -o OUTPUT and --in-place");
#ifndef _WIN32
    // The system's name of standard output leads to a pipe that no walk of a path can reach.
    if (output_ == kStandardOutputName) output_ = kStandardStream;
#endif
    if (inPlace_ && options_.Input == kStandardStream)
      throw CLI::ValidationError("--in-place patches a file by its name: it cannot patch standard input (-)");
    if (json_ && output_ == kStandardStream)
      throw CLI::ValidationError("--json writes to standard output: it cannot go with -o -");
    options_.Output = ChooseOutput(options_.Input, output_, inPlace_, wholeCopy_);
  }

  int Run() override {
    return RunReportingErrors([&] {
      for (const std::string& text : at_) {
        options_.At.push_back(ParseEvent(text));
        CheckChannelChoice(options_.At.back().Channel);  // tune=FILE[:SECTION]
      }
      CheckOutputIsNotInput();
      options_.ProgramDir = ProgramDirectory(programDir_);
      CheckPatchFiles(options_.PatchFiles);
      CheckChannelChoice(options_.Channel);
      if (options_.PatchFiles.empty()) CheckPatchFileSizes(FolderPatchFiles(options_.ProgramDir));
      options_.Tuning.Sid = tuning_.GivenSid();
      options_.Tuning.TunerType = tuning_.TunerType();
      options_.Tuning.Frequency = tuning_.Frequency;
      options_.Tuning.Symbolrate = tuning_.Symbolrate;
      options_.Tuning.Polarity = tuning_.PolarityValue();
      // The comparison of every routed packet serves the summary alone.
      options_.CountChanges = json_ || !options_.Quiet || strict_;
      ReportWriteFailuresAsErrors();
      const PlayReport report = Play(options_);
      if (!options_.Quiet) std::fputs(SummaryText(report).c_str(), stderr);
      if (json_) WriteJson(SummaryJson(report), "the summary");
      // A run that worked but changed nothing is a success unless asked otherwise: the summary says why.
      return strict_ && !NothingChangedReason(report).empty() ? kExitFailure : kExitDone;
    });
  }

 private:
  // A malformed --at is the command line's fault.
  static ScheduledEvent ParseEvent(const std::string& text) {
    try {
      return ParseScheduledEvent(text);
    } catch (const HostError& error) {
      throw UsageError(error.what());
    }
  }

  // -o promises to leave the recording as it is: writing over it is --in-place's job.
  // The open files are compared, so no spelling (a link, /proc/self/fd/N, a
  // shell redirection of standard input or output) gets past.
  void CheckOutputIsNotInput() const {
    if (output_.empty() || !OutputIsInput(options_.Input, output_)) return;
    const std::string output = output_ == kStandardStream ? "- (standard output)" : output_;
    const std::string input = options_.Input == kStandardStream ? "on standard input" : options_.Input;
    throw UsageError("-o " + output + " is the recording " + input +
                     " itself, which -o leaves as it is; to patch the recording itself, use --in-place");
  }

  // --patch names files the plug-in can be shown: checked before any work starts.
  static void CheckPatchFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      if (DirectoryExists(path)) throw UsageError("patch file " + path + " is a directory, not a file");
      if (!FileExists(path)) {
        // A pipe or a device is there, or nothing is.
        if (sys::KindOf(path) != sys::Kind::kMissing)
          throw UsageError("patch file " + path + " is not a regular file (a pipe or a device)");
        throw UsageError("patch file " + path + " does not exist");
      }
      // Refused, not warned of: a run with a file the plug-in never loads would show what no viewer does.
      if (HiddenFromListing(path))
        throw UsageError("patch file " + path + " is hidden (its name starts with a dot): the plug-in skips hidden "
                         "files in its folder and would never load it; rename it to use it");
    }
    CheckPatchFileSizes(paths);
  }

  // The patch files the plug-in would load from its folder for programDir.
  static std::vector<std::string> FolderPatchFiles(const std::string& programDir) {
    std::vector<TDiagnostic> diagnostics;  // the summary reports them, after the run
    return PatchFilesIn(ResolveConfigDir(programDir, diagnostics).Directory);
  }

  // Every patch file the run would read is within the limit, asked before any is read.
  static void CheckPatchFileSizes(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      const std::string reason = OverLimitReason(path);
      if (!reason.empty()) throw UsageError("patch file " + path + " " + reason + "; nothing was played");
    }
  }

  PlayOptions options_;
  std::string output_;
  bool inPlace_ = false;
  bool wholeCopy_ = false;
  TuningArguments tuning_;
  std::string programDir_;
  std::vector<std::string> unoffered_;  // --program-dir or --patch where neither can work
  std::vector<std::string> at_;
  bool json_ = false;
  bool strict_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePlayCommand() { return std::make_unique<PlayCommand>(); }

}  // namespace ambrelt::host
