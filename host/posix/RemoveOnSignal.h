// Removing the output's temporary file when the run is ended by a signal.
#pragma once

#include <string>

namespace ambrelt::host {

// Until KeepOnSignal, SIGINT, SIGTERM and SIGHUP remove the file at path and
// then end the process as they would have. One file at a time; a signal the
// process ignores stays ignored.
void RemoveOnSignal(const std::string& path);
void KeepOnSignal();

}  // namespace ambrelt::host
