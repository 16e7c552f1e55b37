// Tuning from the recording's PAT and PMT.
#include "host/tuning/StreamTuning.h"

#include <optional>

#include "host/os/HostError.h"
#include "host/text/Words.h"
#include "host/tuning/TrackCodec.h"

namespace ambrelt::host {

// The stream loop takes the first video and the first audio stream in the order of
// programme.Streams. A PID of 0 stands for "not found yet", so a programme without video or audio
// leaves that field 0 from the zeroed record.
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
      // Set together with APID, so the flag describes the chosen track alone: with MPEG audio
      // listed first and AC-3 second, it stays 0.
      record.AC3 = CodecOf(stream, nullptr).Ac3 ? kAc3IsAc3 : 0;
    }
  }
  return record;
}

namespace {

// The programme a tune takes from the tables so far; nullptr while none can be told yet.
const Programme* Chosen(const StreamPsi& psi, std::optional<uint16_t> sid) {
  // Without a sid, list order decides, not the order in which the PMTs arrived. With one, the
  // entry is returned even if its PMT has not come, so the caller must check PmtSeen. The pointer
  // lives only as long as psi.
  for (const Programme& programme : psi.Programmes) {
    if (sid) {
      if (programme.Sid == *sid) return &programme;
    } else if (programme.PmtSeen) {
      return &programme;
    }
  }
  return nullptr;
}

bool Listed(const StreamPsi& psi, uint16_t sid) {
  for (const Programme& programme : psi.Programmes)
    if (programme.Sid == sid) return true;
  return false;
}

}  // namespace

std::string ServiceIdsText(const StreamPsi& psi) {
  std::string text;
  for (const Programme& programme : psi.Programmes)
    text.append(text.empty() ? "" : ", ").append(PidText(programme.Sid));  // the same "N (0xNNNN)" as a PID
  return text.empty() ? "none" : text;
}

TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name,
                              TablesSeen* seen) {
  PsiScanner scanner(/*withSdt=*/false);
  const ScanEnd end = ScanPackets(input, kPsiScanLimit, [&](uint8_t* packet) {
    scanner.Push(packet);
    if (!scanner.PatSeen()) return true;
    const StreamPsi& psi = scanner.Tables();
    // Returning true reads on. A service id the PAT does not list ends the scan at once, and the
    // check after it reports the error.
    if (options.Sid) return Listed(psi, *options.Sid) && !scanner.PmtSeen(*options.Sid);
    // The first programme whose PMT came is the one, once every programme before it is ruled out.
    return !scanner.ProgrammesComplete() && !(psi.Programmes.empty() || psi.Programmes.front().PmtSeen);
  });
  if (!scanner.PatSeen())
    throw HostError(NoPatMessage(name, end) + (end.Confirmed ? "; give the channel with --channel" : ""));
  // programme points into this object, and the Skipped loop compares addresses with it, so both
  // must use the same psi.
  const StreamPsi psi = scanner.Result();
  if (psi.Programmes.empty()) throw HostError(name + ": the PAT has no programme");
  const std::string offered = "; the PAT lists the service ids " + ServiceIdsText(psi);
  if (options.Sid && !Listed(psi, *options.Sid))
    throw HostError(name + ": the PAT has no programme with service id " + std::to_string(*options.Sid) + offered);
  const Programme* programme = Chosen(psi, options.Sid);
  if (!programme || !programme->PmtSeen) {
    const std::string where = ScannedWhere(end);
    if (options.Sid)
      throw HostError(name + ": no PMT for service id " + std::to_string(*options.Sid) + " in " + where + offered);
    throw HostError(name + ": the PMT of no programme of the PAT is in " + where + offered);
  }
  // Filled only once a programme is settled: a throw above leaves the caller's object untouched.
  if (seen) {
    seen->Psi = psi;
    seen->Skipped.clear();
    // If the PAT lists 1, 2 and 3 and only 2 and 3 have a PMT, 2 is tuned and Skipped holds 1.
    if (!options.Sid)
      for (const Programme& before : psi.Programmes) {
        if (&before == programme) break;
        seen->Skipped.push_back(before.Sid);
      }
  }
  return ChannelOfProgramme(psi, *programme, options);
}

// Unlike TuneFromStream, a missing PAT or PMT raises no error here: the result holds whatever the
// scan gathered, so callers must check for sid themselves.
StreamPsi ReadTables(ByteSource& input, uint16_t sid) {
  PsiScanner scanner(/*withSdt=*/false);
  ScanPackets(input, kPsiScanLimit, [&](uint8_t* packet) {
    scanner.Push(packet);
    return !scanner.ProgrammesComplete() && !scanner.PmtSeen(sid);
  });
  return scanner.Result();
}

}  // namespace ambrelt::host
