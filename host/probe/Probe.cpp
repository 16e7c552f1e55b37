// The probe scan: the PSI scanner and a watch on every elementary stream.
#include "host/probe/Probe.h"

#include <algorithm>

#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

bool SeenEnough(const ElementaryStream& stream, const StreamSightings& seen) {
  if (!stream.IsAudio && !stream.IsMpegVideo) return true;
  if (stream.IsMpegVideo && !seen.FirstSequenceHeader) return false;
  return seen.PesStarts >= kPesStartsToSee;
}

}  // namespace

bool Ac3UnderMpegAudioId(const StreamSightings& seen) {
  return seen.Ac3Payloads > 0 && std::any_of(seen.StreamIds.begin(), seen.StreamIds.end(), IsAudioStreamId);
}

bool LooksAc3(const ElementaryStream& stream, const StreamSightings& seen) {
  return stream.IsAc3 || seen.Ac3Payloads > 0;
}

ProbeReport ProbeStream(ByteSource& input, const std::string& name) {
  PsiScanner scanner(/*withSdt=*/true);
  ProbeReport report;
  // The elementary streams known so far: PID -> whether to look for sequence headers.
  std::map<uint16_t, bool> watched;
  size_t programmesKnown = 0;
  uint64_t packets = 0;
  uint64_t seenEnoughAt = 0;  // the packet count when every stream had been seen enough
  const ScanEnd end = ScanPackets(input, kPsiScanLimit, [&](uint8_t* bytes) {
    ++packets;
    const ConstTsPacket packet(bytes, kPacketSize);
    scanner.Push(bytes);
    const auto stream = watched.find(Pid(packet));
    if (stream != watched.end())
      Observe(report.Seen[stream->first], packet, stream->second);
    else if (PayloadUnitStart(packet) || report.Unlisted.count(Pid(packet)))
      // Kept apart until the end: a PMT that comes later may still list the PID.
      Observe(report.Unlisted[Pid(packet)], packet, /*lookForSequenceHeader=*/false);
    if (!scanner.PatSeen()) return true;
    // A PMT came in: watch its streams. Counting seen PMTs keeps this off the per-packet path.
    const StreamPsi& psi = scanner.Tables();
    const size_t known = static_cast<size_t>(
        std::count_if(psi.Programmes.begin(), psi.Programmes.end(), [](const Programme& p) { return p.PmtSeen; }));
    if (known != programmesKnown) {
      programmesKnown = known;
      for (const Programme& programme : psi.Programmes)
        for (const ElementaryStream& es : programme.Streams) watched.emplace(es.Pid, es.IsMpegVideo);
    }
    if (!scanner.ProgrammesComplete()) return true;
    bool allSeen = true;
    for (const Programme& programme : psi.Programmes)
      for (const ElementaryStream& es : programme.Streams) allSeen = allSeen && SeenEnough(es, report.Seen[es.Pid]);
    if (!allSeen) return true;
    if (scanner.Complete()) return false;
    // Every stream seen enough: the SDT gets a while longer, not the whole recording.
    if (!seenEnoughAt) seenEnoughAt = packets;
    return packets - seenEnoughAt < kSdtWaitPackets;
  });
  if (!scanner.PatSeen()) throw HostError(NoPatMessage(name, end));
  report.Psi = scanner.Result();
  // What remains unlisted carried PES packets: tables and stuffing start none.
  for (auto it = report.Unlisted.begin(); it != report.Unlisted.end();) {
    const bool listed = watched.count(it->first) > 0;
    it = listed || it->second.PesStarts == 0 ? report.Unlisted.erase(it) : std::next(it);
  }
  report.Scanned = end.Scanned;
  report.WholeStream = end.AtEnd;
  return report;
}

const StreamSightings& SeenOn(const ProbeReport& report, uint16_t pid) {
  static const StreamSightings kNothing;
  const auto seen = report.Seen.find(pid);
  return seen == report.Seen.end() ? kNothing : seen->second;
}

}  // namespace ambrelt::host
