// Removing the host's own files when the run is ended by a signal: the
// output's temporary file (or the journal's draft) and the in-place run's claim.
#pragma once

#include <string>

namespace ambrelt::host::sys {

// The files a signal removes, one of each at a time.
enum class Removal { kTemporary, kClaim };

// Until KeepOnSignal(slot), SIGINT, SIGTERM and SIGHUP remove the file at
// path and then end the process as they would have. A signal the process
// ignores stays ignored.
void RemoveOnSignal(Removal slot, const std::string& path);
void KeepOnSignal(Removal slot);

}  // namespace ambrelt::host::sys
