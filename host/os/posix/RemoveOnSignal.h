// Removing the host's own files when the run is ended by a signal: the
// output's temporary file (or the journal's draft), the in-place run's claim,
// and the run's temporary folder.
#pragma once

#include <string>

namespace ambrelt::host::sys {

// The single files a signal removes, one of each at a time.
enum class Removal { kTemporary, kClaim };

// Until KeepOnSignal(slot), SIGINT, SIGTERM and SIGHUP remove name from the
// open folder (a descriptor the caller keeps open until then) and then end
// the process as they would have. A signal the process ignores stays ignored.
void RemoveOnSignal(Removal slot, int folder, const std::string& name);
void KeepOnSignal(Removal slot);

// The same for a folder, until KeepFolderOnSignal (FileSystem.h): the files
// added to it are removed first, then the folder. One folder at a time.
void RemoveFolderOnSignal(const std::string& folder);
void AddToFolderRemovedOnSignal(const std::string& path);

}  // namespace ambrelt::host::sys
