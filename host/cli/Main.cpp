// ambrelt-host: one table of commands, parsed and run.
#include <cstdio>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/text/Messages.h"

namespace {

using namespace ambrelt::host;

// Builds one sub-command per table row, parses the arguments, and hands control to the chosen
// command's CheckOptions and then its Run. A new command needs only a row here and its factory
// function.
struct CommandEntry {
  const char* Name;
  const char* Summary;
  std::unique_ptr<Command> (*Make)();
};

constexpr CommandEntry kCommands[] = {
    {"play", "Stream INPUT through the plug-in into OUTPUT", MakePlayCommand},
    {"probe", "Show the programmes of a recording and write a patch-file section for them", MakeProbeCommand},
    {"lint", "Check patch files: what the plug-in reads from them and why an entry does nothing", MakeLintCommand},
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays MPEG-2 transport-stream recordings through the Ambrelt plug-in, as a viewer would."};
  app.require_subcommand(1);
  struct AddedCommand {
    CLI::App* App;
    std::unique_ptr<Command> Handler;
  };
  // The options point into the handlers, which live on the heap, so they stay valid when the
  // vector grows and moves its elements.
  std::vector<AddedCommand> commands;
  for (const CommandEntry& entry : kCommands) {
    AddedCommand added{app.add_subcommand(entry.Name, entry.Summary), entry.Make()};
    added.Handler->AddOptions(*added.App);
    commands.push_back(std::move(added));
  }
  bool versionOk = false;
  // Called during the parse, so versionOk is set before the CallForVersion handler reads it.
  app.set_version_flag("--version", [&] { return VersionLine(versionOk); });

  Command* chosen = nullptr;
  try {
    app.parse(argc, argv);
    for (AddedCommand& added : commands)
      if (added.App->parsed()) chosen = added.Handler.get();
    // require_subcommand(1) guarantees that chosen is set here. The check sits inside the try so
    // that its ValidationError, a ParseError, ends with status 2.
    chosen->CheckOptions();
  } catch (const CLI::CallForVersion& version) {
    std::puts(version.what());
    return versionOk ? kExitDone : kExitFailure;
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    // The help and version exceptions derive from ParseError too, so their handlers must precede
    // the general one.
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    Fail(error.what());
    return kExitUsage;
  }
  return chosen->Run();
}
