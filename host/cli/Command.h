// One command of ambrelt-host: the options it adds to its own sub-command,
// the checks that need every option parsed, and the run.
#pragma once

#include <CLI/CLI.hpp>

namespace ambrelt::host {

class Command {
 public:
  virtual ~Command() = default;
  // app is the command's own sub-command; the options write into the command.
  virtual void AddOptions(CLI::App& app) = 0;
  // Rules between options, after parsing: throws CLI::ValidationError.
  virtual void CheckOptions() {}
  // The exit status (ExitStatus in CommandLine.h); reports its own errors.
  virtual int Run() = 0;
};

}  // namespace ambrelt::host
