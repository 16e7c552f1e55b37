// Tuning from the recording's own tables: the first programme of the PAT, or
// a chosen one, gives the channel record's PIDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What a tune from the recording's tables saw beside the record.
struct TablesSeen {
  StreamPsi Psi;                    // the PAT and the PMTs as far as the scan read
  std::vector<uint16_t> Skipped;    // without a chosen service: the PAT's programmes before the tuned one, whose
                                    // PMT is not in the scanned bytes (a channel cut from a multiplex)
};

// The channel record of the stream read from input: the programme of
// options.Sid, or else the first programme of the PAT whose PMT is in the
// stream. Throws HostError when the stream has no PAT, lacks the programme,
// or no PMT it needs comes within kPsiScanLimit bytes; the message lists the
// services the PAT offers. name is the input's name for messages; seen,
// when given, gets the tables and the programmes passed over.
TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name,
                              TablesSeen* seen = nullptr);

// The PAT and PMTs in the first kPsiScanLimit bytes of input, up to the PMT
// of service sid, without throwing: what a run tuned from a channel list
// knows of the recording.
StreamPsi ReadTables(ByteSource& input, uint16_t sid);

// "101 (0x0065), 102 (0x0066)": the service ids of the PAT.
std::string ServiceIdsText(const StreamPsi& psi);

}  // namespace ambrelt::host
