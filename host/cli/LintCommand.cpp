// `ambrelt-host lint`: what the plug-in reads from patch files, and why an entry does nothing.
#include <string>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/lint/Lint.h"
#include "host/lint/LintOutput.h"
#include "host/text/Messages.h"

namespace ambrelt::host {

namespace {

class LintCommand final : public Command {
 public:
  void AddOptions(CLI::App& app) override {
    app.add_option("FILE", options_.Files, "Patch files to check (default: those the plug-in would load)");
    AddProgramDirOption(app, programDir_);
    app.add_option("--channel", options_.Channel,
                   "Say which entries match this channel of a channel-list file: FILE[:SECTION]");
    app.add_option("--recording", options_.Recording,
                   "Check the entries against a recording's tables: an aspect keyword on video that is not MPEG-2");
    app.add_flag("--json", json_, "Print one JSON document instead of text");
  }

  int Run() override {
    return RunReportingErrors([&] {
      options_.ProgramDir = ProgramDirectory(programDir_);
      CheckChannelChoice(options_.Channel);
      const LintReport report = Lint(options_);
      if (json_)
        WriteJson(LintJson(report), "the report");
      else
        WriteOut(LintText(report), "the report");
      // Problems found are the work's result, not an error of its own.
      return ProblemCount(report) == 0 ? kExitDone : kExitFailure;
    });
  }

 private:
  LintOptions options_;
  std::string programDir_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeLintCommand() { return std::make_unique<LintCommand>(); }

}  // namespace ambrelt::host
