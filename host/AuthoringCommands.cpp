// The probe and lint command lines, and the version line.
#include "host/AuthoringCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "channel/UTuner.h"
#include "host/HostError.h"
#include "host/HostFiles.h"
#include "host/HostSystem.h"
#include "host/Lint.h"
#include "host/LintOutput.h"
#include "host/PluginLibrary.h"
#include "host/Probe.h"
#include "host/ProbeOutput.h"

#ifndef AMBRELT_HOST_VERSION
#error "the build names the host's version"
#endif

namespace ambrelt::host {

namespace {

// Accepted values of --tuner, in lower case. Each one must equal an entry of kDVBNets once
// upper-cased, because TunerTypeNamed looks the chosen name up there.
const std::vector<std::string> kTunerNames = {"dvb-c", "dvb-s", "dvb-t", "atsc"};

// Text on standard output; a failed write (a full disk, a closed pipe) is an error.
void WriteOut(const std::string& text) {
  // fputs may only fill the buffer, so the flush is what brings a full disk to light while it can
  // still change the exit status.
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
    throw HostError("cannot write to standard output");
}

}  // namespace

// Only prints; it neither throws nor exits, so each caller picks the exit status itself.
void Fail(const std::string& message) { std::fprintf(stderr, "ambrelt-host: error: %s\n", message.c_str()); }

// Compares an upper-cased copy with the table and returns the index: "dvb-t" becomes "DVB-T",
// entry 2, which is kDvbT. The lambda takes unsigned char because toupper is undefined for
// negative values.
uint8_t TunerTypeNamed(const std::string& text) {
  auto upper = [](unsigned char c) { return static_cast<char>(std::toupper(c)); };
  std::string name(text.size(), '\0');
  std::transform(text.begin(), text.end(), name.begin(), upper);
  for (uint8_t type = 0; type < kTunerTypeCount; ++type)
    if (name == kDVBNets[type].Name) return type;
  return kDvbS;
}

// The options are bound to the fields of c by reference, so c must stay alive and in place until
// parsing is over. The stored option pointers let RunProbe tell a typed value from a default.
void AddProbeCommand(CLI::App& app, ProbeCommand& c) {
  c.App = app.add_subcommand("probe", "Show the programmes of a recording and write a patch-file section for them");
  c.App->add_option("INPUT", c.Input, "The recording (.ts); /dev/stdin reads a pipe")->required();
  c.SidOption = c.App->add_option("--sid", c.Sid, "The programme to write a section for (default: every one)")
                    ->check(CLI::Range(1, 65535));
  // default_str only sets the text shown in the help; the value itself comes from the initialiser
  // of ProbeCommand::Tuner, so the two must agree.
  c.App->add_option("--tuner", c.Tuner, "dvb-c, dvb-s, dvb-t or atsc")
      ->check(CLI::IsMember(kTunerNames, CLI::ignore_case))
      ->default_str("dvb-s");
  c.FrequencyOption = c.App->add_option("--frequency", c.Frequency, "The tuning frequency, as the viewer reports it");
  c.SymbolrateOption = c.App->add_option("--symbolrate", c.Symbolrate, "The symbol rate (satellite)");
  // Case matters here, unlike for --tuner: "V" is refused, which lets RunProbe compare with "v"
  // alone.
  c.PolarityOption = c.App->add_option("--polarity", c.Polarity, "h or v (satellite)")->check(CLI::IsMember({"h", "v"}));
  c.App->add_flag("--json", c.Json, "Print one JSON document instead of text");
}

void AddLintCommand(CLI::App& app, LintCommand& c) {
  c.App = app.add_subcommand("lint", "Check patch files: what the plug-in reads from them and why an entry does nothing");
  c.App->add_option("FILE", c.Files, "Patch files to check (default: those the plug-in would load)");
  c.App->add_option("--program-dir", c.ProgramDir,
                    "The host's program directory as the plug-in sees it (UserMode.ini, patch files)");
  c.App->add_option("--channel", c.Channel, "Say which entries match this channel of a channel-list file: FILE[:SECTION]");
  c.App->add_flag("--json", c.Json, "Print one JSON document instead of text");
}

// The whole output is built before WriteOut is called, so a recording that cannot be probed leaves
// standard output empty.
int RunProbe(const ProbeCommand& c) {
  try {
    InputFile input(c.Input);
    const ProbeReport report = ProbeStream(input, c.Input);
    std::optional<uint16_t> sid;
    // Without --sid the optional stays empty, which stands for every programme; the 0 in c.Sid is
    // never passed on.
    if (c.SidOption->count()) sid = c.Sid;
    CheckProgrammeExists(report, sid, c.Input);
    SectionTuning tuning;
    tuning.TunerType = TunerTypeNamed(c.Tuner);
    // Values are copied only for options that were typed, so the 22000 and "h" preset in
    // ProbeCommand do not pass for the user's choice.
    if (c.FrequencyOption->count()) tuning.Frequency = c.Frequency;
    if (c.SymbolrateOption->count()) tuning.Symbolrate = c.Symbolrate;
    if (c.PolarityOption->count()) tuning.Polarity = c.Polarity == "v" ? 1 : 0;
    WriteOut(c.Json ? ProbeJson(report, c.Input, sid, tuning).dump(2) + "\n"
                    : ProbeText(report, c.Input, sid, tuning));
    return 0;
  } catch (const std::exception& error) {
    Fail(error.what());
    return kExitFailure;
  }
}

int RunLint(const LintCommand& c) {
  LintReport report;
  try {
    report = Lint(LintOptions{c.ProgramDir, c.Channel, c.Files});
  } catch (const std::exception& error) {
    // What lint cannot start with is the command line's fault: 1 stays "the files have problems".
    Fail(error.what());
    return kExitUsage;
  }
  try {
    WriteOut(c.Json ? LintJson(report).dump(2) + "\n" : LintText(report));
  } catch (const std::exception& error) {
    Fail(error.what());
    return kExitFailure;
  }
  // The report is printed in either case; a single problem is enough to turn the status from 0 to
  // 1.
  return ProblemCount(report) == 0 ? 0 : kExitFailure;
}

std::string VersionLine(bool& ok) {
  const std::string host = std::string("ambrelt-host ") + AMBRELT_HOST_VERSION;
  const std::string path = JoinPath(DirectoryOf(OwnExecutablePath()), DefaultPluginFileName());
  try {
    PluginLibrary library(path);
    const PluginExports& plugin = library.Exports();
    // Either pointer may be null, and appending a null pointer to a std::string is undefined,
    // hence the substitutes below. The line is put together while library is still in scope.
    const char* name = plugin.PluginName();
    const char* version = plugin.Version();
    ok = true;
    return host + ", plug-in " + (name ? name : "(no name)") + " " + (version ? version : "(no version)") + " (" +
           path + ")";
  } catch (const std::exception& error) {
    ok = false;
    return host + ", plug-in not loaded: " + error.what();
  }
}

}  // namespace ambrelt::host
