// A run over bytes that hold no recording ends in an error, not in a copy.
#include "host/play/RecordingCheck.h"

#include "host/os/HostError.h"

namespace ambrelt::host {

void RefuseIfNotRecording(const StreamCounts& counts, const std::string& input) {
  const std::string nothing = ": not a recording the host can play; nothing was written";
  // An empty file, a partial packet, text: a tune from --channel does not make them a stream.
  if (counts.Packets == 0)
    throw HostError(input + ": no transport packet found in " + std::to_string(counts.Bytes) +
                    " bytes (188, 192 or 204 bytes each, starting with 0x47)" + nothing);
  if (counts.UnsyncedBytes > counts.Bytes / 2)
    throw HostError(input + ": " + std::to_string(counts.UnsyncedBytes) + " of " + std::to_string(counts.Bytes) +
                    " bytes are in no transport packet (188, 192 or 204 bytes each)" + nothing);
}

}  // namespace ambrelt::host
