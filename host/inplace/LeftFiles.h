// Files beside a recording that this run did not create (a journal, a claim,
// a draft): another user's input until they are shown to be ours alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/os/FileSystem.h"

namespace ambrelt::host {

// Why such a file is not trusted, as words that follow its name ("belongs
// to user alice, not to you"); none when the running user owns it, no one
// else may write it and it has no other name. No ownership: it could not be asked about.
std::optional<std::string> DistrustOf(const std::optional<sys::Ownership>& ownership);

// Removes the unfinished copies beside the name at place (in its folder
// handle) that runs which no longer run left (killed before they could), when
// they are ours alone; a live run's, and another user's, stay. Returns the
// paths removed.
std::vector<std::string> RemoveDeadRunsCopies(const sys::Place& place);

}  // namespace ambrelt::host
