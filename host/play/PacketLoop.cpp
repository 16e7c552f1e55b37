// Reads blocks, walks the packets in sync, routes by a PID table, writes the
// block back. Bytes out of sync are skipped until two packets line up again.
#include "host/play/PacketLoop.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

#include "packet/TsPacket.h"

namespace ambrelt::host {

namespace {

// The routed packet, kept as it was to count what its callback changed.
// Kept out of the loop: the common packet is not routed.
// The watched video PID wins when it is the audio PID too, as in the patcher.
[[gnu::noinline]] void RouteCounted(uint8_t* packet, PacketCallbackFn callback, StreamCounts& counts) {
  uint8_t before[kPacketSize];
  std::memcpy(before, packet, kPacketSize);
  callback(packet);
  // Observed as the plug-in had it, and knowing whether it marked the packet scrambled.
  const ConstTsPacket seen(before, kPacketSize);
  const bool marked =
      (before[kScramblingByte] & kScramblingMask) == 0 && (packet[kScramblingByte] & kScramblingMask) != 0;
  const uint16_t pid = Pid(seen);
  const bool video = pid == counts.WatchedVideo;
  if (video) {
    Observe(counts.Video, seen, /*lookForSequenceHeader=*/true, marked);
    NoteVideoPair(counts.Pairs, pid, before, packet, counts.Video.Sps);
  } else if (pid == counts.WatchedAudio) {
    Observe(counts.Audio, seen, /*lookForSequenceHeader=*/false);
    NoteAudioPair(counts.Pairs, pid, before, packet);
  }
  if (std::memcmp(before, packet, kPacketSize) != 0)
    CountChanges(before, packet, counts.Changed, video ? &counts.Video.Sps.AspectBytes : nullptr);
}

// Watches the packets of the channel tuned now; another video PID's stream
// starts afresh, under the counts so far.
void Watch(StreamCounts& counts, uint16_t video, uint16_t audio) {
  if (video != counts.WatchedVideo && !counts.VideoPids.empty()) WatchAnotherPid(counts.Video);
  if (video != counts.WatchedVideo &&
      std::find(counts.VideoPids.begin(), counts.VideoPids.end(), video) == counts.VideoPids.end())
    counts.VideoPids.push_back(video);
  counts.WatchedVideo = video;
  counts.WatchedAudio = audio;
}

// After the plug-in was told something: the PIDs watched, and what it now asks of the video.
void NoteAsked(const ActionSchedule& actions, StreamCounts& counts) {
  if (actions.TunedPids) {
    const auto [video, audio] = actions.TunedPids();
    Watch(counts, video, audio);
  }
  if (actions.AskedAspect) AskAspect(counts.Video.Sps, actions.AskedAspect());
}

// Kept out of the loop: table packets are few.
[[gnu::noinline]] void FollowTables(uint8_t* packet, uint64_t number, const ActionSchedule& actions,
                                    StreamCounts& counts) {
  const std::optional<ChannelChange> change = actions.Follower->Push(packet, number);
  if (!change) return;
  actions.OnChange(*change);
  NoteAsked(actions, counts);
}

// The PIDs whose packets go to the follower, a byte per PID (nonzero: it
// wants them); valid until a packet is pushed to it.
const uint8_t* FollowedPids(const ActionSchedule& actions) {
  static constexpr uint8_t kNone[kPidCount] = {};
  return actions.Follower ? actions.Follower->WantedPids() : kNone;
}

// What every packet is handled with, read once per run of packets so that
// the loop keeps it at hand across the callbacks it makes.
struct PacketRoad {
  const PacketCallbackFn* Routes;
  const uint8_t* Followed;  // FollowedPids, renewed after each packet followed
  bool CountChanges;
};

// number: the packet's place in the stream, 0-based. Returns whether a callback had it.
inline bool HandlePacket(uint8_t* packet, uint64_t number, PacketRoad& road, const ActionSchedule& actions,
                         StreamCounts& counts) {
  const uint16_t pid = Pid(ConstTsPacket(packet, kPacketSize));
  if (road.Followed[pid]) {
    FollowTables(packet, number, actions, counts);
    road.Followed = FollowedPids(actions);
  }
  const PacketCallbackFn callback = road.Routes[pid];
  if (!callback) return false;
  if (road.CountChanges)
    RouteCounted(packet, callback, counts);
  else
    callback(packet);  // without a summary to report, nothing needs the packet as it was
  return true;
}

// One packet on its own: at a doubtful sync, or the last one.
void HandleLonePacket(uint8_t* packet, uint64_t number, PacketRoad road, const ActionSchedule& actions,
                      StreamCounts& counts) {
  road.Followed = FollowedPids(actions);
  counts.Routed += HandlePacket(packet, number, road, actions, counts);
}

// Handles up to count packets from data, which starts with a sync byte, as
// long as each packet's follower starts with one too (the caller makes sure
// the follower's first byte, count * stride, is inside the data). Returns how
// many it handled. stride: the distance from one sync byte to the next.
size_t HandleConfirmedPackets(uint8_t* data, size_t count, size_t stride, uint64_t first, PacketRoad road,
                              const ActionSchedule& actions, StreamCounts& counts) {
  road.Followed = FollowedPids(actions);
  uint64_t routed = 0;
  size_t handled = 0;
  for (; handled < count; ++handled) {
    uint8_t* packet = data + handled * stride;
    if (packet[stride] != kSyncByte) break;
    routed += HandlePacket(packet, first + handled, road, actions, counts);
  }
  counts.Routed += routed;
  return handled;
}

struct Resync {
  size_t Skip;    // bytes before the next packet
  bool NeedMore;  // that packet cannot be confirmed with the bytes at hand
  bool Partial;   // that packet is cut short by the end of the input
};

// Looks, from offset from on, for a sync byte that a second one follows a
// packet later. At the end of the input a packet that ends exactly there,
// or a partial one, has nothing to be confirmed by and is taken as it is.
Resync FindSync(const uint8_t* data, size_t size, bool atEnd, size_t from, size_t stride) {
  for (size_t at = from; at < size; ++at) {
    if (data[at] != kSyncByte) continue;
    // The follower's sync byte is at + stride, which must be inside the data.
    if (at + stride < size) {
      if (data[at + stride] == kSyncByte) return {at, false, false};
      continue;
    }
    return {at, !atEnd, atEnd && at + kPacketSize > size};
  }
  return {size, !atEnd, false};
}

enum class ReframeKind {
  kLonePacket,  // a whole packet at the front, though its follower is no packet
  kSkip,        // bytes that belong to no packet, up to the next one
  kWait,        // a packet at the front that the next bytes will confirm or cut short
};

struct Reframe {
  ReframeKind Kind;
  size_t Skip;        // with kSkip: the bytes up to the next packet
  bool StillInDoubt;  // the sync must be confirmed again after this step
};

// The framer, for the front of the bytes at hand while the sync is in doubt:
// at a lost sync, or at a packet whose follower did not start with a sync byte.
Reframe ReframeFront(const uint8_t* data, size_t left, bool atEnd, size_t stride) {
  const bool front = data[0] == kSyncByte;
  const Resync sync = FindSync(data, left, atEnd, 1, stride);
  // A packet is whole unless another whole one starts inside it.
  if (front && (sync.Skip >= kPacketSize || sync.Partial)) return {ReframeKind::kLonePacket, 0, true};
  // Whole or cut short: the next bytes will tell.
  if (front && sync.NeedMore) return {ReframeKind::kWait, 0, true};
  return {ReframeKind::kSkip, sync.Skip, sync.NeedMore};
}

// The handling of a buffer stops short of its end by fewer bytes than a
// packet and the longest stride: a packet whose follower is still to come, or
// a sync byte to be confirmed a stride on.
constexpr size_t kUnhandledAtMost = kPacketSize + *std::max_element(std::begin(kPacketStrides), std::end(kPacketStrides));
static_assert(kBlockLookahead >= kUnhandledAtMost, "a full buffer must hold a whole handled block");
constexpr size_t kReadSize = kBlockSize + kBlockLookahead;
// The system copies to and from a buffer that starts a page fastest: one 16
// bytes on (where the allocator puts it) took 3 % longer for a copy.
constexpr size_t kPageSize = 4096;

}  // namespace

StreamCounts PlayStream(ByteSource& input, ByteSink& output, PidRouter& router, const ActionSchedule& actions,
                        const std::function<void(uint64_t)>& progress, bool countChanges, uint16_t videoPid,
                        uint16_t audioPid, bool live) {
  StreamCounts counts;
  const PacketRoad road{router.Routes.data(), nullptr, countChanges};
  if (videoPid != kNoWatchedPid || audioPid != kNoWatchedPid) Watch(counts, videoPid, audioPid);
  // Not zeroed: every byte is read into before it is looked at.
  const std::unique_ptr<uint8_t[]> storage = std::make_unique_for_overwrite<uint8_t[]>(kReadSize + kPageSize);
  void* start = storage.get();
  size_t space = kReadSize + kPageSize;
  const std::span<uint8_t> buffer(static_cast<uint8_t*>(std::align(kPageSize, kReadSize, start, space)), kReadSize);
  // From a file, buffer[0] is at a multiple of kBlockSize in the stream: only
  // whole blocks are written. Live, what each read let be handled is written.
  size_t have = 0;
  size_t at = 0;  // handled; those past the last whole block wait there to be written
  bool atEnd = false;
  bool resyncing = false;  // the packet at the front still needs its follower checked
  uint64_t packet = 0;
  size_t nextAction = 0;
  size_t stride = 0;  // found in the first block
  auto runDue = [&](uint64_t before) {
    while (nextAction < actions.Packets.size() && actions.Packets[nextAction] <= before) {
      actions.Run(nextAction++);
      NoteAsked(actions, counts);
    }
  };
  NoteAsked(actions, counts);

  for (;;) {
    // Live: one read, and before the stride is known, enough bytes to tell it.
    do {
      if (atEnd || have == buffer.size()) break;
      const size_t got = input.Read(buffer.data() + have, buffer.size() - have);
      atEnd = got == 0;
      have += got;
    } while (!live || (stride == 0 && have < kStrideProbeSize));
    if (stride == 0) {
      stride = DetectStride(buffer.data(), have);
      // A timestamp before the first packet (M2TS) belongs to it: copied as it is, not out of sync.
      const size_t extra = stride - kPacketSize;
      if (extra > 0 && have > extra && buffer[0] != kSyncByte && buffer[extra] == kSyncByte) at = extra;
    }
    while (have - at >= kPacketSize) {
      if (resyncing || buffer[at] != kSyncByte) {
        const Reframe step = ReframeFront(buffer.data() + at, have - at, atEnd, stride);
        if (step.Kind == ReframeKind::kLonePacket) {
          runDue(packet);
          HandleLonePacket(buffer.data() + at, packet, road, actions, counts);
          at += kPacketSize;
          ++packet;
          resyncing = true;
          continue;
        }
        resyncing = step.StillInDoubt;
        if (step.Kind == ReframeKind::kWait) break;
        counts.UnsyncedBytes += step.Skip;
        at += step.Skip;
        if (resyncing) break;
        continue;
      }
      runDue(packet);
      const size_t left = have - at;
      // Packets whose follower's first byte is in the buffer.
      uint64_t count = (left - 1) / stride;
      if (nextAction < actions.Packets.size()) count = std::min(count, actions.Packets[nextAction] - packet);
      if (count == 0) {
        if (!atEnd) break;  // its follower is still to come
        // The last packet, ending exactly where the input ends.
        HandleLonePacket(buffer.data() + at, packet, road, actions, counts);
        // With its timestamp or parity bytes, when the input has them.
        at += std::min(stride, left);
        ++packet;
        continue;
      }
      const size_t handled = HandleConfirmedPackets(buffer.data() + at, count, stride, packet, road, actions, counts);
      at += handled * stride;
      packet += handled;
      resyncing = handled < count;
    }
    if (atEnd) {
      counts.TrailingBytes = have - at;
      at = have;
    }
    // From a file, not at the end, the buffer is full and fewer than
    // kUnhandledAtMost bytes are left unhandled, so at least one whole block is handled.
    const size_t written = atEnd || live ? at : at - at % kBlockSize;
    if (written) output.Write(buffer.data(), written);
    counts.Bytes += written;
    std::memmove(buffer.data(), buffer.data() + written, have - written);
    have -= written;
    at -= written;
    if (progress) progress(counts.Bytes);
    if (atEnd) break;
  }
  EndSps(counts.Video.Sps);
  counts.Packets = packet;
  counts.PacketStride = stride ? stride : kPacketSize;
  runDue(UINT64_MAX);
  return counts;
}

}  // namespace ambrelt::host
