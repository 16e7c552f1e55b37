// The shared pieces of the command line.
#include "host/cli/CommandLine.h"

#include <exception>

#include "host/os/HostSystem.h"
#include "host/play/PluginLibrary.h"
#include "host/tuning/ChannelList.h"
#include "host/text/Messages.h"
#include "host/text/Words.h"

#ifndef AMBRELT_HOST_VERSION
#error "the build names the host's version"
#endif

namespace ambrelt::host {

namespace {

// Shared helpers between the parsed command line and the work: they register the tuning options,
// turn their text into record values, check directories and channel choices, and map exceptions to
// exit statuses. AddTuningOptions must run before GivenSid or ExcludeTuningOptions, because it
// sets the option pointers they use. The checks throw UsageError, which RunReportingErrors turns
// into kExitUsage when they are called from the work it runs.
constexpr uint8_t kPolarityVertical = 1;

}  // namespace

// Handlers are tried in order, so the one for UsageError stands before the general one; otherwise
// a wrong command line could end with status 1 instead of 2.
int RunReportingErrors(const std::function<int()>& work) {
  try {
    return work();
  } catch (const UsageError& error) {
    Fail(error.what());
    return kExitUsage;
  } catch (const std::exception& error) {
    Fail(error.what());
    return kExitFailure;
  }
}

// Asks the option whether it was given, since Sid alone holds 0 when it was not.
std::optional<uint16_t> TuningArguments::GivenSid() const {
  return SidOption->count() ? std::optional<uint16_t>(Sid) : std::nullopt;
}

// The option's check let only the table's names through.
uint8_t TuningArguments::TunerType() const { return TunerTypeNamed(Tuner).value_or(kDvbS); }

uint8_t TuningArguments::PolarityValue() const { return Polarity == "v" ? kPolarityVertical : 0; }

void AddTuningOptions(CLI::App& app, TuningArguments& t, const std::string& sidHelp) {
  t.SidOption = app.add_option("--sid", t.Sid, sidHelp)->check(CLI::Range(1, 65535));
  t.TunerOption = app.add_option("--tuner", t.Tuner, "The tuner type: " + TunerTypeChoices() + " (dvb-s for DVB-S2 too)")
                      ->check(CLI::IsMember(TunerTypeOptionNames(), CLI::ignore_case))
                      ->default_str("dvb-s");
  t.FrequencyOption = app.add_option("--frequency", t.Frequency, "The tuning frequency, as the viewer reports it: MHz on DVB-S (11954), kHz on DVB-C (346000) "
                                     "and DVB-T (506000), the viewer's number on ATSC");
  t.SymbolrateOption = app.add_option("--symbolrate", t.Symbolrate, "The symbol rate (satellite)")->default_str("22000");
  t.PolarityOption = app.add_option("--polarity", t.Polarity, "h or v (satellite)")->check(CLI::IsMember({"h", "v"}));
}

void ExcludeTuningOptions(CLI::Option* option, const TuningArguments& t) {
  for (CLI::Option* tuning : {t.SidOption, t.TunerOption, t.FrequencyOption, t.SymbolrateOption, t.PolarityOption})
    option->excludes(tuning);
}

CLI::Option* AddProgramDirOption(CLI::App& app, std::string& programDir) {
  return app.add_option("--program-dir", programDir,
                 "The host's program directory as the plug-in sees it (UserMode.ini, patch files)");
}

std::string ProgramDirectory(const std::string& given) {
  if (given.empty()) return DirectoryOf(OwnExecutablePath());
  // Tested before the directory check, so that a path naming a file gets the more exact message.
  if (FileExists(given)) throw UsageError("program directory " + given + " is a file, not a directory");
  if (!DirectoryExists(given)) throw UsageError("program directory " + given + " does not exist");
  return given;
}

void CheckChannelChoice(const std::string& text) {
  if (text.empty()) return;
  try {
    // The channel is read only to provoke its errors and the result is dropped. Rethrowing them as
    // UsageError makes a bad choice end with status 2, not 1.
    ReadListedChannel(ParseChannelChoice(text));
  } catch (const HostError& error) {
    throw UsageError(error.what());
  }
}

std::string VersionLine(bool& ok) {
  const std::string host = std::string(kProgramName) + " " + AMBRELT_HOST_VERSION;
  const std::string path = JoinPath(DirectoryOf(OwnExecutablePath()), DefaultPluginFileName());
  try {
    PluginLibrary library(path);
    const PluginExports& plugin = library.Exports();
    const char* name = plugin.PluginName();
    const char* version = plugin.Version();
    ok = true;
    // The names belong to the plug-in, so they are copied into the returned string before library
    // goes out of scope and unloads it.
    return host + ", plug-in " + (name ? name : "(no name)") + " " + (version ? version : "(no version)") + " (" +
           path + ")";
  } catch (const std::exception& error) {
    ok = false;
    return host + ", plug-in not loaded: " + error.what();
  }
}

}  // namespace ambrelt::host
