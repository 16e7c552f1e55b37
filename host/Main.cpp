// ambrelt-host: the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <CLI/CLI.hpp>

#include "host/AuthoringCommands.h"
#include "host/HostError.h"
#include "host/HostSystem.h"
#include "host/Play.h"
#include "host/Summary.h"
#include "platform/AsciiCase.h"

namespace {

using ambrelt::host::Fail;
using ambrelt::host::HostError;
using ambrelt::host::kExitFailure;
using ambrelt::host::kExitUsage;

// Throws CLI::ValidationError, a kind of ParseError, so main reports a bad combination like any
// other wrong command line, with status 2.
void CheckOutputChoice(const ambrelt::host::PlayOptions& options, bool json) {
  // The two sides are equal when both outputs are given or neither is, so one test refuses both
  // cases.
  if (options.InPlace == !options.Output.empty()) throw CLI::ValidationError("give exactly one of -o OUTPUT and --in-place");
  if (json && options.Output == "-") throw CLI::ValidationError("--json writes to standard output: it cannot go with -o -");
}

// The summary on standard output; a failed write (a full disk, a closed pipe) is an error.
void WriteSummary(const std::string& text) {
  // The flush forces buffered text out now, so that a write error is seen here and errno still
  // describes it.
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
    throw HostError(std::string("cannot write the summary to standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays MPEG-2 transport-stream recordings through the Ambrelt plug-in, as a viewer would."};
  // Exactly one subcommand must be given. The code after parsing relies on this: when neither
  // probe nor lint was parsed, it must be play.
  app.require_subcommand(1);
  CLI::App* play = app.add_subcommand("play", "Stream INPUT through the plug-in into OUTPUT");

  ambrelt::host::PlayOptions options;
  bool json = false;
  std::string polarity = "h";
  std::string tuner = "dvb-s";
  uint16_t sid = 0;

  play->add_option("INPUT", options.Input, "The recording (.ts)")->required();
  play->add_option("-o,--output", options.Output, "The patched copy; - for standard output");
  CLI::Option* inPlace = play->add_flag(
      "--in-place", options.InPlace,
      "Patch INPUT itself: only the changed bytes are written, after an undo journal beside it");
  // Refused without --in-place, since it only chooses how INPUT itself is replaced.
  play->add_flag("--whole-copy", options.WholeCopy,
                 "With --in-place: write a complete copy beside INPUT and rename it over INPUT")
      ->needs(inPlace);
  play->add_option("--plugin", options.Plugin, "The plug-in library (default: the one beside the host)");
  play->add_option("--program-dir", options.ProgramDir,
                   "The host's program directory as the plug-in sees it (UserMode.ini, patch files)");
  CLI::Option* channel =
      play->add_option("--channel", options.Channel, "Tune to a channel of a channel-list file: FILE[:SECTION]");
  CLI::Option* sidOption =
      play->add_option("--sid", sid, "Without --channel: the programme to tune (default: the PAT's first)")
          ->check(CLI::Range(1, 65535));
  CLI::Option* tunerOption = play->add_option("--tuner", tuner, "Without --channel: dvb-c, dvb-s, dvb-t or atsc")
                                 ->check(CLI::IsMember({"dvb-c", "dvb-s", "dvb-t", "atsc"}, CLI::ignore_case))
                                 ->default_str("dvb-s");
  CLI::Option* frequency =
      play->add_option("--frequency", options.Tuning.Frequency, "Without --channel: the tuning frequency");
  CLI::Option* symbolrate =
      play->add_option("--symbolrate", options.Tuning.Symbolrate, "Without --channel: the symbol rate")
          ->default_str("22000");
  CLI::Option* polarityOption = play->add_option("--polarity", polarity, "Without --channel: h or v")
                                    ->check(CLI::IsMember({"h", "v"}));
  // A listed channel supplies the complete record, so the options that describe a tuning by hand
  // would contradict it.
  for (CLI::Option* option : {sidOption, tunerOption, frequency, symbolrate, polarityOption}) channel->excludes(option);
  // Each --at takes one value. Otherwise the list option would also swallow the arguments after
  // it, and in "--at 5:click in.ts" the INPUT would be lost.
  play->add_option("--at", options.At,
                   "N:EVENT: before packet N, click, stop, stopgraph, null, tune, tune=FILE[:SECTION] or reload")
      ->allow_extra_args(false);
  play->add_flag("--json", json, "Print a JSON summary on standard output");
  play->add_flag("-q,--quiet", options.Quiet, "Print nothing but errors");

  // probe and lint live in main because the parser writes into their fields and the Run functions
  // read them afterwards.
  ambrelt::host::ProbeCommand probe;
  ambrelt::host::AddProbeCommand(app, probe);
  ambrelt::host::LintCommand lint;
  ambrelt::host::AddLintCommand(app, lint);
  bool versionOk = false;
  // The callback runs inside app.parse and sets versionOk before CallForVersion is thrown, so the
  // handler below can read it.
  app.set_version_flag("--version", [&] { return ambrelt::host::VersionLine(versionOk); });

  try {
    app.parse(argc, argv);
    // Checked for play only: with probe or lint, options keeps its defaults, and having no output
    // would be refused.
    if (play->parsed()) CheckOutputChoice(options, json);
  } catch (const CLI::CallForVersion& version) {
    // The version and help exceptions derive from CLI::ParseError too, so their handlers must come
    // before the general one; otherwise the version line would be printed as an error with status
    // 2.
    std::puts(version.what());
    return versionOk ? 0 : kExitFailure;
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    Fail(error.what());
    return kExitUsage;
  }
  if (probe.App->parsed()) return ambrelt::host::RunProbe(probe);
  if (lint.App->parsed()) return ambrelt::host::RunLint(lint);
  // Copied only when typed, so that the 0 in sid does not stand for a programme number.
  if (sidOption->count()) options.Tuning.Sid = sid;
  options.Tuning.Polarity = polarity == "v" ? 1 : 0;
  options.Tuning.TunerType = ambrelt::host::TunerTypeNamed(tuner);
  // The comparison of every routed packet serves the summary alone.
  options.CountChanges = json || !options.Quiet;

  ambrelt::host::ReportWriteFailuresAsErrors();
  try {
    const ambrelt::host::PlayReport report = ambrelt::host::Play(options);
    // The readable summary goes to standard error, which keeps standard output free for the JSON
    // or for the stream of "-o -".
    if (!options.Quiet) std::fputs(ambrelt::host::SummaryText(report).c_str(), stderr);
    // Play has already committed the output by now, so a failure here gives status 1 although the
    // patched recording is in place.
    if (json) WriteSummary(ambrelt::host::SummaryJson(report).dump() + "\n");
    return 0;
  } catch (const HostError& error) {
    Fail(error.what());
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  // Reached only from the two handlers above, after the message was printed.
  return kExitFailure;
}
