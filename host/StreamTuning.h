// Tuning from the recording itself: the first programme of its PAT (or a
// chosen one) and that programme's PMT give the channel record's PIDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/UTuner.h"
#include "host/ByteStreams.h"

namespace ambrelt::host {

// How far into a recording the PAT and the PMT are looked for.
constexpr uint64_t kPsiScanLimit = uint64_t{64} << 20;

// What the command line adds to what the stream says.
struct TuningOptions {
  std::optional<uint16_t> Sid;  // the programme; the PAT's first when absent
  uint8_t TunerType = kDvbS;
  int32_t Frequency = 0;
  int32_t Symbolrate = 22000;
  uint8_t Polarity = 0;  // 0 horizontal, 1 vertical
};

// The channel record of the stream read from input: SID, PMTPID and
// StreamID from the PAT; PCRPID, VPID (first MPEG-1/2 video), APID (first
// audio) and AC3 (1 when that audio is AC-3) from the PMT; the rest from
// options. Throws HostError when the stream has no PAT, lacks the programme,
// or its PMT does not come within kPsiScanLimit bytes. name is the input's
// name for messages.
TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name);

}  // namespace ambrelt::host
