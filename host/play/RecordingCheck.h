// Whether what a run streamed was a recording at all: refused before anything is written.
#pragma once

#include <string>

#include "host/play/PacketLoop.h"

namespace ambrelt::host {

// Throws HostError naming input when counts show no transport packet, or
// most bytes in none: not a recording the host can play, whatever the tune.
void RefuseIfNotRecording(const StreamCounts& counts, const std::string& input);

}  // namespace ambrelt::host
