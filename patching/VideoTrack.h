// The video PID as the patcher meets it for the aspect, one packet at a time,
// in plain values: the kind of video the PID has shown itself to carry, the
// MPEG-2 sequence header or the H.264/HEVC sequence parameter set that a PES
// start holds, and a parameter set cut at a packet's end, followed into the
// next packet of the PID. The plug-in's patcher steps through it under its
// selection and the host's counting steps through it too, so the two agree on
// every packet; nothing here allocates, locks or writes a packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "packet/PesFields.h"
#include "packet/TsPacket.h"
#include "video/AspectEdit.h"
#include "video/VideoPayload.h"

namespace ambrelt {

// A parameter set whose fields up to the aspect go on in the next packet.
struct SpsCut {
  bool Waiting = false;
  video::VideoCodec Codec = video::VideoCodec::kH264;
  uint8_t Counter = 0;  // the continuity_counter the next packet must have
  uint8_t Length = 0;   // bytes held
  std::array<uint8_t, kPacketSize> Bytes{};  // the SPS after its NAL unit header, to the first packet's end
};

struct VideoTrack {
  // What the caller counts the host's control calls by (tunes, clicks, stops,
  // reloads; the plug-in adds its selection) when the values below were
  // learnt: at any other value the track starts afresh, so a call between
  // the two packets of a cut SPS ends it.
  uint64_t Calls = 0;
  video::VideoKind Kind = video::VideoKind::kUnknown;
  SpsCut Cut;
};

// What became of an SPS that waited for this packet.
enum class CutEnd : uint8_t {
  kNone,       // none waited
  kContinued,  // this packet continues it: VideoMeeting::Sps holds both pieces
  kBroken,     // this packet does not (a counter gap, a PES start, a transport error), or the stream ended
  kCall,       // a control call of the host came between
  kWithdrawn,  // this packet shows MPEG-2 video: the bytes were no parameter set
};

// The escaped bytes of an SPS to plan with.
struct SpsMeeting {
  video::VideoCodec Codec;
  video::EscapedBytes Bytes;  // after the NAL unit header: the cut's bytes and this packet's, or this packet's
  size_t Skip;  // leading bytes of Bytes from a packet that has passed
  size_t Base;  // byte Skip of Bytes is byte Base of this packet
  video::SpsAspect Read;  // ReadSpsAt of Bytes: PlanReadSps plans from it
};

struct VideoMeeting {
  // An MPEG-2 sequence header opens the PES payload: its aspect byte, else kNoField.
  size_t SequenceAspect = kNoField;
  std::optional<SpsMeeting> Sps;  // valid while the packet and the track are
  bool CutBegins = false;         // this packet began an SPS that the next one must continue
  CutEnd Ended = CutEnd::kNone;
};

// The first byte of the PES payload in a packet that starts a video PES
// packet without a transport error, when that byte is in the packet; kNoField otherwise.
size_t VideoPesPayload(ConstTsPacket packet);
// The aspect byte of an MPEG-2 sequence header that opens the PES payload
// right after the header of a video PES start; kNoField otherwise.
size_t SequenceAspectOffset(ConstTsPacket packet);

// One packet of the video PID, as it arrives, before any edit; calls: the
// caller's count of control calls now (see VideoTrack::Calls). Packets that the patcher passes before
// all else (no sync byte, scrambled, no payload) change nothing.
VideoMeeting MeetVideoPacket(VideoTrack& track, ConstTsPacket packet, uint64_t calls);

// The stream ended (or the host stopped looking) at calls: what became of a waiting SPS.
CutEnd EndVideoTrack(VideoTrack& track, uint64_t calls);

// Whether the track needs every packet of the PID, not only its PES starts:
// while the kind is still to be learnt, or an SPS waits.
inline bool FollowsEveryPacket(const VideoTrack& track) {
  return track.Kind == video::VideoKind::kUnknown || track.Cut.Waiting;
}

// Whether the plan's edits are written into this packet: all of them, or none
// when one falls in the bytes of a packet that has passed.
bool PlanFitsPacket(const video::AspectPlan& plan, const SpsMeeting& meeting);
// The packet offset of an edit of a plan that fits the packet.
inline size_t EditOffset(const video::ByteEdit& edit, const SpsMeeting& meeting) {
  return meeting.Base + (edit.At - meeting.Skip);
}

}  // namespace ambrelt
