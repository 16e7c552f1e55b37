// The probe scan: the PSI scanner and a watch on every elementary stream.
#include "host/probe/Probe.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <optional>
#include <unordered_set>

#include "host/os/HostError.h"
#include "host/probe/ListedStreams.h"
#include "host/tuning/ChannelFollower.h"
#include "host/tuning/TrackCodec.h"

namespace ambrelt::host {

bool Ac3UnderMpegAudioId(const StreamSightings& seen) {
  return seen.Ac3Payloads > 0 && std::any_of(seen.StreamIds.begin(), seen.StreamIds.end(), IsAudioStreamId);
}

bool LooksAc3(const ElementaryStream& stream, const StreamSightings& seen) { return CodecOf(stream, &seen).Ac3; }

ProbeReport ProbeStream(ByteSource& input, const std::string& name, std::optional<uint16_t> sid) {
  PsiScanner scanner(/*withSdt=*/true);
  ProbeReport report;
  // Every elementary stream a PMT has listed: PID -> whether to look for sequence headers.
  std::map<uint16_t, bool> watched;
  ListedStreams current;  // what the PMTs list now
  uint64_t packets = 0;
  uint64_t seenEnoughAt = 0;  // the packet count when every stream had been seen enough
  // Every PID's packets from packet 0, before any PMT names it.
  std::vector<PidPackets> counted(kPidCount);
  // PIDs no PMT listed yet, from their first PES start: whether its stream id said video.
  std::map<uint16_t, bool> unlistedVideo;
  // Whether the streams still need watching after this packet.
  auto watch = [&](uint8_t* bytes) {
    const ConstTsPacket packet(bytes, kPacketSize);
    PidPackets& count = counted[Pid(packet)];
    if (count.Packets++ == 0) count.FirstPacket = packets;
    if (ScramblingControl(packet) != 0) ++count.Scrambled;
    ++packets;
    scanner.Push(bytes);
    const auto stream = watched.find(Pid(packet));
    if (stream != watched.end()) {
      StreamSightings& seen = report.Seen[stream->first];
      Observe(seen, packet, stream->second);
      if (stream->second) ObserveAfd(seen, packet);
      current.Observed(stream->first, seen);
    } else if (const auto early = unlistedVideo.find(Pid(packet)); early != unlistedVideo.end()) {
      Observe(report.Unlisted[Pid(packet)], packet, early->second);
      if (early->second) ObserveAfd(report.Unlisted[Pid(packet)], packet);
    } else if (PayloadUnitStart(packet)) {
      // Kept apart: a PMT that comes later may list the PID, and then takes
      // these sightings over, so that headers before the first PMT count too.
      const std::optional<uint8_t> id = PesStreamId(packet);
      const bool video = id && IsVideoStreamId(*id);
      unlistedVideo.emplace(Pid(packet), video);
      counted[Pid(packet)].CountedFrom = packets - 1;
      Observe(report.Unlisted[Pid(packet)], packet, video);
      if (video) ObserveAfd(report.Unlisted[Pid(packet)], packet);
    }
    if (!scanner.PatSeen()) return true;
    // A PMT came or changed: watch its streams.
    for (size_t index : scanner.TakeChangedProgrammes()) {
      const Programme& programme = scanner.Tables().Programmes[index];
      for (const ElementaryStream& es : programme.Streams) {
        if (!watched.emplace(es.Pid, es.IsVideo).second) continue;
        PidPackets& count = counted[es.Pid];
        count.ListedAtPacket = packets - 1;
        const auto early = unlistedVideo.find(es.Pid);
        if (early != unlistedVideo.end() && early->second == es.IsVideo) {
          report.Seen[es.Pid] = std::move(report.Unlisted[es.Pid]);
        } else {
          report.Seen[es.Pid];
          count.CountedFrom = count.ListedAtPacket;
        }
        report.Unlisted.erase(es.Pid);
        if (early != unlistedVideo.end()) unlistedVideo.erase(early);
      }
      current.List(index, programme.Streams, report.Seen);
    }
    if (!scanner.ProgrammesComplete() || !current.AllSeenEnough()) return true;
    if (scanner.Complete()) return false;
    // Every stream seen enough: the SDT gets a while longer, not the whole recording.
    if (!seenEnoughAt) seenEnoughAt = packets;
    return packets - seenEnoughAt < kSdtWaitPackets;
  };
  // The watch of the streams reads the first kPsiScanLimit bytes at most; the
  // tables alone are followed to the end, for the packets where the channel
  // changes. Which service play tunes is known only once the watch ends (the
  // PAT's first whose PMT is in the recording), so each service of the first
  // PAT is followed as play would follow it, or just the one asked for.
  std::unique_ptr<ChannelFollower> follower;  // made at the first PAT, for its services
  std::vector<uint16_t> followed;             // their service ids, in the follower's order
  std::map<uint16_t, std::vector<ChannelChange>> changes;
  bool watching = true;
  uint64_t position = 0, number = 0;
  std::optional<uint64_t> watchEnd;  // the offset of the first packet after the watch
  const ScanEnd end = ScanPackets(
      input, UINT64_MAX,
      [&](uint8_t* bytes) {
        if (watching && position >= kPsiScanLimit) watching = false;
        if (!watching && !watchEnd) watchEnd = position;
        if (watching) watching = watch(bytes);
        if (!follower && scanner.PatSeen()) {
          std::unordered_set<uint16_t> once;  // a PAT may list a service twice
          for (const Programme& programme : scanner.Tables().Programmes)
            if ((!sid || programme.Sid == *sid) && once.insert(programme.Sid).second) followed.push_back(programme.Sid);
          follower = std::make_unique<ChannelFollower>(followed, TuningOptions{});
        }
        if (follower && follower->Wants(Pid(ConstTsPacket(bytes, kPacketSize))))
          for (auto& [index, change] : follower->PushAll(bytes, number))
            changes[followed[index]].push_back(std::move(change));
        ++number;
        // Without a PAT in the watched bytes there is no channel to follow.
        return watching || scanner.PatSeen();
      },
      &position);
  if (!scanner.PatSeen()) throw HostError(NoPatMessage(name, end));
  report.Psi = scanner.Result();
  report.FollowedSid = sid;
  if (!sid)
    for (const Programme& programme : report.Psi.Programmes)
      if (programme.PmtSeen) {
        report.FollowedSid = programme.Sid;
        break;
      }
  if (report.FollowedSid) report.ChannelChanges = std::move(changes[*report.FollowedSid]);
  // What remains unlisted carried PES packets: tables and stuffing start none.
  for (auto it = report.Unlisted.begin(); it != report.Unlisted.end();) {
    const bool listed = watched.count(it->first) > 0;
    it = listed || it->second.PesStarts == 0 ? report.Unlisted.erase(it) : std::next(it);
  }
  for (const auto& [pid, seen] : report.Seen) report.Counted[pid] = counted[pid];
  for (const auto& [pid, seen] : report.Unlisted) report.Counted[pid] = counted[pid];
  report.ScannedPackets = packets;
  report.Scanned = watchEnd.value_or(end.Scanned);
  report.WholeStream = !watchEnd && end.AtEnd;
  return report;
}

const StreamSightings& SeenOn(const ProbeReport& report, uint16_t pid) {
  static const StreamSightings kNothing;
  const auto seen = report.Seen.find(pid);
  return seen == report.Seen.end() ? kNothing : seen->second;
}

}  // namespace ambrelt::host
