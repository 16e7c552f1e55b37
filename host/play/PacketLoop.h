// The host's streaming path: every byte of the input goes to the output;
// each packet of a routed PID goes through its callback on the way, in file order.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/os/ByteStreams.h"
#include "host/play/FieldPairs.h"
#include "host/play/PacketChanges.h"
#include "host/play/PidRouter.h"
#include "host/tuning/ChannelFollower.h"
#include "host/tuning/PacketStride.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

// The output is written in whole blocks at offsets that are multiples of the
// block (the last one excepted): the page cache takes such writes fastest. A
// 512 MiB copy written in blocks that drift by the 100 bytes that 1 MiB of
// packets leaves over took 11 % longer.
constexpr size_t kBlockSize = size_t{1} << 20;
// Read past a block's end, so that the packet that crosses it can be
// confirmed by its follower and the block is handled whole before it is written.
constexpr size_t kBlockLookahead = 4096;

// No PID: nothing watched.
constexpr uint16_t kNoWatchedPid = 0xFFFF;

struct StreamCounts {
  uint64_t Bytes = 0;          // read, and written
  uint64_t Packets = 0;        // whole packets in sync
  size_t PacketStride = 188;   // 188, or 192 (a timestamp before each) or 204 (parity after each)
  uint64_t Routed = 0;         // packets handed to a callback
  ChangeCounts Changed;
  uint64_t UnsyncedBytes = 0;  // between packets, where the sync was lost; copied unchanged
  uint64_t TrailingBytes = 0;  // a partial packet at the end; copied unchanged
  StreamSightings Video;       // the routed packets of the watched video PID, as they arrived
  StreamSightings Audio;       // the same for the watched audio PID
  uint16_t WatchedVideo = kNoWatchedPid;  // the PIDs watched now: the tuned channel's
  uint16_t WatchedAudio = kNoWatchedPid;
  std::vector<uint16_t> VideoPids;    // every video PID watched, in the order of the tunes
  FieldPairs Pairs;                   // the watched PIDs' aspects and stream ids, before and after
};

// Host actions due before given packets.
struct ActionSchedule {
  std::vector<uint64_t> Packets;            // ascending; the action runs before this packet (0-based)
  std::function<void(size_t index)> Run;    // runs action index; may change the router's routes
  // The recording's tables, followed: each packet of their PIDs goes to
  // Follower before it is routed; a change of channel runs OnChange then,
  // which may change the routes too. No follower: nothing followed.
  ChannelFollower* Follower = nullptr;
  std::function<void(const ChannelChange&)> OnChange;
  // What the plug-in asks of the video's sequence parameter sets from now on
  // (a wanted index, or kNotAsked): asked before the first packet and after
  // each action and change of channel. None: kNotAsked throughout.
  std::function<size_t()> AskedAspect;
  // The video and audio PIDs of the channel tuned now, asked with
  // AskedAspect: the packets watched follow each tune. None: the PIDs given
  // to PlayStream throughout.
  std::function<std::pair<uint16_t, uint16_t>()> TunedPids;
};

// Streams input to output through the routes of router. Actions whose packet
// never comes run after the last packet. progress gets the bytes done so far.
// countChanges: compare each routed packet before and after its callback
// (Counts.Changed stays zero without it); with it, the routed packets of
// videoPid are watched for MPEG-2 sequence headers, and those of audioPid for
// their PES starts, before the callback (then those of each channel tuned).
// live: the input is a pipe or a terminal that a tuner feeds as the channel
// plays; what each read brought is handled and written before the next read,
// so the output lags the input by one read, not by a block.
StreamCounts PlayStream(ByteSource& input, ByteSink& output, PidRouter& router, const ActionSchedule& actions,
                        const std::function<void(uint64_t)>& progress, bool countChanges = true,
                        uint16_t videoPid = kNoWatchedPid, uint16_t audioPid = kNoWatchedPid, bool live = false);

}  // namespace ambrelt::host
