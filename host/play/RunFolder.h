// The folder a play --patch run makes for the plug-in: its name says whose it
// is, so that a later run can remove it once that run is gone (SIGKILL, a
// crash) and leave a live run's alone.
#pragma once

#include <functional>
#include <string>

namespace ambrelt::host {

// "ambrelt-1234-98765-": this process's id and start time (the system's
// unit, 0 where it does not say), before the folder's random part.
std::string RunFolderPrefix();

// Removes each folder in the system's folder for temporary files whose name
// is one RunFolderPrefix and the system's random part make, and names a run
// that is gone (no process has its number, or the one that has it started at
// another time), when every file in it is one that made says a run makes.
// Only the running user's folders, never through a link; a folder of another
// form, or holding anything else, is left.
void RemoveDeadRunsFolders(const std::function<bool(const std::string&)>& made);

}  // namespace ambrelt::host
