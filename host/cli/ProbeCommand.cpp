// `ambrelt-host probe`: a recording's programmes and the patch-file section for them.
#include <string>

#include "channel/PatchFiles.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/os/HostFiles.h"
#include "host/inplace/InPlaceFiles.h"
#include "host/probe/Probe.h"
#include "host/probe/ProbeOutput.h"
#include "host/text/Messages.h"

namespace ambrelt::host {

namespace {

// Reads one recording and reports its programmes with a patch-file section built from what the
// stream shows and the options given. AddOptions binds the options to the members, so Run may read
// them only after the command line has been parsed. Run then opens the input, warns of a leftover
// undo journal, probes the stream, checks the chosen programme and prints text or JSON; an error
// thrown on the way becomes an exit status through RunReportingErrors.
class ProbeCommand final : public Command {
 public:
  void AddOptions(CLI::App& app) override {
    app.add_option("INPUT", input_, "The recording (.ts); - reads standard input")->required();
    AddTuningOptions(app, tuning_, "The programme to write a section for (default: every one)");
    app.add_option("--add", added_,
                   "Keywords for the section's PatchType as well as those probe suggests, comma-separated: 16:9, "
                   "4:3, AC3PES, SCRAMBLEDFLAG (16:9 or 4:3 takes the place of probe's aspect)")
        ->check(CLI::Validator(
            [](std::string& text) {
              // The callback overwrites wrong for each unknown piece, so the message names the
              // last one reported. An empty string returned here means the value is accepted.
              std::string wrong;
              ParsePatchType(text, [&](std::string_view piece) { wrong = std::string(piece); });
              if (!wrong.empty()) return "no keyword " + wrong + ": give 16:9, 4:3, AC3PES or SCRAMBLEDFLAG";
              if (ParsePatchType(text) == 0) return std::string("no keyword given");
              return std::string();
            },
            "KEYWORDS"));
    app.add_flag("--json", json_, "Print one JSON document instead of text");
  }

  int Run() override {
    return RunReportingErrors([&] {
      InputFile input(input_);
      // Only a regular file is asked about a journal, since standard input or a pipe has no file
      // beside which one could lie.
      const std::optional<LeftJournal> left = input.IsRegularFile() ? JournalLeftBeside(input_) : std::nullopt;
      if (left) Notice(HalfPatchedWarning(input_, UndoJournalPath(input_), left->Owner));
      const std::optional<uint16_t> sid = tuning_.GivenSid();
      const ProbeReport report = ProbeStream(input, input_, sid);
      CheckProgrammeExists(report, sid, input_);
      // What the recording cannot say stays a comment in the section unless given.
      SectionTuning tuning;
      tuning.TunerType = tuning_.TunerType();
      tuning.TunerGiven = tuning_.TunerOption->count() > 0;
      // The option's count, not the value, tells whether it was given: Symbolrate starts at 22000,
      // and testing the value would pass that default on as the user's own.
      if (tuning_.FrequencyOption->count()) tuning.Frequency = tuning_.Frequency;
      if (tuning_.SymbolrateOption->count()) tuning.Symbolrate = tuning_.Symbolrate;
      if (tuning_.PolarityOption->count()) tuning.Polarity = tuning_.PolarityValue();
      // The validator has already refused unknown keywords, so no callback is needed here.
      tuning.Added = ParsePatchType(added_);
      if (json_)
        WriteJson(ProbeJson(report, input_, sid, tuning), "the report");
      else
        WriteOut(ProbeText(report, input_, sid, tuning), "the report");
      return kExitDone;
    });
  }

 private:
  std::string input_;
  std::string added_;
  TuningArguments tuning_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeProbeCommand() { return std::make_unique<ProbeCommand>(); }

}  // namespace ambrelt::host
