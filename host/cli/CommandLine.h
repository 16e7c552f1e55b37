// What every command's command line shares: the exit statuses, the tuning
// options with the one tuner-name list, the program directory, the version line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "host/os/HostError.h"

namespace ambrelt::host {

// The same in every command.
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;  // the work failed, or (lint) found problems
constexpr int kExitUsage = 2;    // a wrong command line

// A command line that parsed but asks for something that cannot be: a
// program directory that does not exist, a malformed --at.
class UsageError : public HostError {
 public:
  using HostError::HostError;
};

// Runs work and turns what it throws into the one error line and the exit
// status: kExitUsage for a UsageError, kExitFailure for any other error.
int RunReportingErrors(const std::function<int()>& work);

// --sid, --tuner, --frequency, --symbolrate and --polarity, as play and probe take them.
struct TuningArguments {
  uint16_t Sid = 0;
  std::string Tuner = "dvb-s";
  int32_t Frequency = 0;
  int32_t Symbolrate = 22000;
  std::string Polarity = "h";
  CLI::Option* SidOption = nullptr;
  CLI::Option* TunerOption = nullptr;
  CLI::Option* FrequencyOption = nullptr;
  CLI::Option* SymbolrateOption = nullptr;
  CLI::Option* PolarityOption = nullptr;

  std::optional<uint16_t> GivenSid() const;
  uint8_t TunerType() const;
  uint8_t PolarityValue() const;  // 0 horizontal, 1 vertical
};
void AddTuningOptions(CLI::App& app, TuningArguments& tuning, const std::string& sidHelp);
// Makes option exclude every tuning option (--channel gives them all).
void ExcludeTuningOptions(CLI::Option* option, const TuningArguments& tuning);

// --program-dir: the host's program directory as the plug-in sees it.
void AddProgramDirOption(CLI::App& app, std::string& programDir);
// The directory given, or the host's own when none was. Throws UsageError
// when the one given does not exist.
std::string ProgramDirectory(const std::string& given);

// --channel FILE[:SECTION]: throws UsageError when the file or its section
// does not exist, before any work starts.
void CheckChannelChoice(const std::string& text);

// "ambrelt-host 1.0, plug-in Ambrelt 1.0 (PATH)"; ok is false when the
// plug-in beside the host cannot be loaded (the line says why).
std::string VersionLine(bool& ok);

}  // namespace ambrelt::host
