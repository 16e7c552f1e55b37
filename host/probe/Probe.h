// `ambrelt-host probe`: what a recording holds, programme by programme, as
// far as the first kPsiScanLimit bytes show it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/os/ByteStreams.h"
#include "host/tuning/ChannelFollower.h"
#include "host/tuning/StreamSightings.h"
#include "host/tuning/StreamTuning.h"

namespace ambrelt::host {

// Packets the scan waits for an SDT (service names) once every stream was seen
// enough: DVB repeats its SDT every 2 seconds at most, and many recordings carry none.
constexpr uint64_t kSdtWaitPackets = 20000;

// The packets of one PID in the bytes probe watched, from the first packet on.
struct PidPackets {
  uint64_t Packets = 0;
  uint64_t Scrambled = 0;        // transport_scrambling_control not 0
  uint64_t FirstPacket = 0;      // 0-based number of its first packet; meaningful when Packets > 0
  uint64_t ListedAtPacket = 0;   // the packet whose PMT first listed it
  // Where its sightings count from: its first PES start when that came
  // before its PMT (watched as the stream id says: video or not), else ListedAtPacket.
  uint64_t CountedFrom = 0;
};

struct ProbeReport {
  StreamPsi Psi;
  std::map<uint16_t, StreamSightings> Seen;  // by PID, for the elementary streams of the PMTs
  std::map<uint16_t, StreamSightings> Unlisted;  // by PID: PES packets on PIDs that no PMT lists
  std::map<uint16_t, PidPackets> Counted;    // by PID, for the PIDs of Seen and Unlisted
  uint64_t Scanned = 0;                      // bytes the streams were watched in
  uint64_t ScannedPackets = 0;               // packets in them
  bool WholeStream = false;                  // the input ended within the watch
  // The service play tunes (the one asked for, or the PAT's first whose PMT
  // came) and where, over the whole input, the recording changes its channel.
  std::optional<uint16_t> FollowedSid;
  std::vector<ChannelChange> ChannelChanges;
};

// What was seen on pid; nothing seen when the PID carried no packet.
const StreamSightings& SeenOn(const ProbeReport& report, uint16_t pid);

// Reads the PAT, every PMT and the SDT, and watches each elementary stream
// from its PMT on. The watch stops when all tables are in and every audio and
// video stream has shown kPesStartsToSee PES starts (and MPEG video a
// sequence header), at the end of input, or after kPsiScanLimit bytes;
// without an SDT it stops kSdtWaitPackets packets after the rest was
// complete. The tables are followed to the end of input for changes of
// channel of sid (none: of the service play tunes without --sid) by the
// rule play follows them with. Throws HostError when no PAT was found in the
// watch; name is the input's name for messages.
ProbeReport ProbeStream(ByteSource& input, const std::string& name, std::optional<uint16_t> sid = std::nullopt);

// True when the stream's payloads open with the AC-3 sync word while its
// PES packets carry an MPEG-audio stream id (0xC0-0xDF): what AC3PES fixes.
bool Ac3UnderMpegAudioId(const StreamSightings& seen);

// True when the PMT or the payloads say the stream is AC-3.
bool LooksAc3(const ElementaryStream& stream, const StreamSightings& seen);

}  // namespace ambrelt::host
