// Tuning from the recording's own tables: the first programme of the PAT, or
// a chosen one, gives the channel record's PIDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/UTuner.h"
#include "host/os/ByteStreams.h"
#include "host/tuning/PsiScanner.h"

namespace ambrelt::host {

// What the command line adds to what the stream says.
struct TuningOptions {
  std::optional<uint16_t> Sid;  // the programme; the PAT's first when absent
  uint8_t TunerType = kDvbS;
  int32_t Frequency = 0;
  int32_t Symbolrate = 22000;
  uint8_t Polarity = 0;  // 0 horizontal, 1 vertical
};

// The channel record of one programme: SID and PMTPID from the PAT, StreamID
// the PAT's, PCRPID, VPID (first video of any codec), APID (first audio) and AC3
// (1 when that audio is AC-3) from its PMT; the rest from options.
TChannelRecord ChannelOfProgramme(const StreamPsi& psi, const Programme& programme, const TuningOptions& options);

// The channel record of the stream read from input. Throws HostError when
// the stream has no PAT, lacks the programme, or its PMT does not come within
// kPsiScanLimit bytes. name is the input's name for messages.
TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name);

}  // namespace ambrelt::host
