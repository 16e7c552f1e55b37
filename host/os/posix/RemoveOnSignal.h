// Removing the output's temporary file when the run is ended by a signal.
#pragma once

#include <signal.h>

#include <string>

#include "host/os/FileSystem.h"

namespace ambrelt::host::sys {

// Until KeepOnSignal (FileSystem.h), SIGINT, SIGTERM and SIGHUP remove the
// file at path and then end the process as they would have. One file at a
// time; a signal the process ignores stays ignored.
void RemoveOnSignal(const std::string& path);

// While one exists, SIGINT, SIGTERM and SIGHUP wait: a file made and then
// handed to RemoveOnSignal in its lifetime cannot be left behind by a signal
// that arrives in between.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace ambrelt::host::sys
