// Tuning from the recording's PAT and PMT.
#include "host/tuning/StreamTuning.h"

#include "host/os/HostError.h"

namespace ambrelt::host {

TChannelRecord ChannelOfProgramme(const StreamPsi& psi, const Programme& programme, const TuningOptions& options) {
  TChannelRecord record{};
  record.TunerType = options.TunerType;
  record.Frequency = options.Frequency;
  record.Symbolrate = options.Symbolrate;
  record.Polarity = options.Polarity;
  record.SID = programme.Sid;
  record.PMTPID = programme.PmtPid;
  record.StreamID = psi.StreamId;
  record.PCRPID = programme.PcrPid;
  for (const ElementaryStream& stream : programme.Streams) {
    // The viewer reports the programme's video PID whatever its codec, and the matching rule compares it.
    if (!record.VPID && stream.IsVideo) record.VPID = stream.Pid;
    if (!record.APID && stream.IsAudio) {
      record.APID = stream.Pid;
      record.AC3 = stream.IsAc3 ? kAc3IsAc3 : 0;
    }
  }
  return record;
}

TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name) {
  PsiScanner scanner(/*withSdt=*/false);
  std::optional<uint16_t> sid;
  const ScanEnd end = ScanPackets(input, kPsiScanLimit, [&](uint8_t* packet) {
    scanner.Push(packet);
    if (!scanner.PatSeen()) return true;
    if (!sid) {
      for (const Programme& programme : scanner.Tables().Programmes)
        if (!options.Sid || programme.Sid == *options.Sid) {
          sid = programme.Sid;
          break;
        }
      if (!sid) return false;  // the programme is not in the PAT
    }
    return !scanner.PmtSeen(*sid);
  });
  if (!scanner.PatSeen()) throw HostError(NoPatMessage(name, end) + "; give the channel with --channel");
  if (!sid)
    throw HostError(name + ": the PAT has no programme" +
                    (options.Sid ? " with service id " + std::to_string(*options.Sid) : std::string()));
  if (!scanner.PmtSeen(*sid)) throw HostError(name + ": no PMT for service id " + std::to_string(*sid));
  const StreamPsi psi = scanner.Result();
  for (const Programme& programme : psi.Programmes)
    if (programme.Sid == *sid) return ChannelOfProgramme(psi, programme, options);
  throw HostError(name + ": no PMT for service id " + std::to_string(*sid));
}

}  // namespace ambrelt::host
