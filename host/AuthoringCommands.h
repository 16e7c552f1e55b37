// The commands that help write patch files: `probe` (a section from a
// recording), `lint` (why a patch file does nothing), and --version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace ambrelt::host {

constexpr int kExitFailure = 1;   // an error; for lint: something was reported
constexpr int kExitUsage = 2;     // a wrong command line

struct ProbeCommand {
  CLI::App* App = nullptr;
  std::string Input;
  uint16_t Sid = 0;
  std::string Tuner = "dvb-s";
  int32_t Frequency = 0;
  int32_t Symbolrate = 22000;
  std::string Polarity = "h";
  bool Json = false;
  CLI::Option* SidOption = nullptr;
  CLI::Option* FrequencyOption = nullptr;
  CLI::Option* SymbolrateOption = nullptr;
  CLI::Option* PolarityOption = nullptr;
};

struct LintCommand {
  CLI::App* App = nullptr;
  std::string ProgramDir;
  std::string Channel;
  std::vector<std::string> Files;
  bool Json = false;
};

void AddProbeCommand(CLI::App& app, ProbeCommand& command);
void AddLintCommand(CLI::App& app, LintCommand& command);

// Run after parsing; the exit status.
int RunProbe(const ProbeCommand& command);
int RunLint(const LintCommand& command);

// "ambrelt-host 1.0, plug-in Ambrelt 1.0 (PATH)"; ok is false when the
// plug-in beside the host cannot be loaded (the line says why).
std::string VersionLine(bool& ok);

// The network type whose name is text ("dvb-s" is "DVB-S"); the option's check ran before.
uint8_t TunerTypeNamed(const std::string& text);

// One line on standard error: "ambrelt-host: error: message".
void Fail(const std::string& message);

}  // namespace ambrelt::host
