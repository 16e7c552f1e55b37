// A run over bytes that hold no recording ends in an error, not in a copy.
#include "host/play/RecordingCheck.h"

#include "host/os/HostError.h"
#include "host/tuning/PsiScanner.h"

namespace ambrelt::host {

void RefuseIfNotRecording(const StreamCounts& counts, const std::string& input) {
  // An empty file, a partial packet, text: a tune from --channel does not make them a stream.
  if (counts.Packets == 0) throw HostError(NoPacketMessage(input, counts.Bytes) + "; nothing was written");
  if (counts.UnsyncedBytes > counts.Bytes / 2)
    throw HostError(input + ": " + std::to_string(counts.UnsyncedBytes) + " of " + std::to_string(counts.Bytes) +
                    " bytes are in no transport packet (188, 192 or 204 bytes each): not a recording the host can "
                    "play; nothing was written");
}

}  // namespace ambrelt::host
