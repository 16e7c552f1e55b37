// One packet of the video PID for the aspect: the kind learnt, the header or
// parameter set found, a cut parameter set followed.
#include "patching/VideoTrack.h"

#include <algorithm>

#include "packet/PesFields.h"

namespace ambrelt {

namespace {

// Sync byte intact, both scrambling bits clear and payload bit set; the masked comparison tests
// the last two at once.
bool CarriesReadablePayload(ConstTsPacket packet) {
  return packet[0] == kSyncByte && (packet[kScramblingByte] & (kScramblingMask | kPayloadBit)) == kPayloadBit;
}

bool HasTransportError(ConstTsPacket packet) { return (packet[1] & kTransportErrorBit) != 0; }

// The next packet of the PID continues the cut SPS: no error, no new PES packet, the counter one higher.
bool ContinuesCut(const SpsCut& cut, ConstTsPacket packet) {
  // Cut.Counter already holds the expected value, so a packet that repeats the first one's counter
  // ends the cut as a gap does.
  return (packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) == 0 && ContinuityCounter(packet) == cut.Counter;
}

// The first kind learnt stays until MeetVideoPacket sees another count of calls.
void LearnKind(VideoTrack& track, video::VideoKind kind) {
  if (track.Kind == video::VideoKind::kUnknown) track.Kind = kind;
}

// A waiting SPS and the packet after it.
void FollowCut(VideoTrack& track, ConstTsPacket packet, VideoMeeting& meeting) {
  SpsCut& cut = track.Cut;
  // Cleared before any test, so each way out ends the wait. Even if the SPS is still truncated
  // with this packet's bytes, it is not followed into a third.
  cut.Waiting = false;
  if (!ContinuesCut(cut, packet)) {
    meeting.Ended = CutEnd::kBroken;
    return;
  }
  const size_t payload = PayloadStartOffset(packet);
  if (track.Kind == video::VideoKind::kUnknown && video::HoldsMpeg2Code(packet.subspan(payload))) {
    track.Kind = video::VideoKind::kMpeg2;
    meeting.Ended = CutEnd::kWithdrawn;
    return;
  }
  meeting.Ended = CutEnd::kContinued;
  const video::EscapedBytes bytes{std::span<const uint8_t>(cut.Bytes.data(), cut.Length), packet.subspan(payload)};
  // With 38 bytes held and this packet's payload at byte 4, byte 40 of Bytes is packet byte 4 +
  // (40 - 38) = 6. The first span points into track.Cut, so the meeting must be used before
  // another cut overwrites it.
  meeting.Sps = SpsMeeting{cut.Codec, bytes, cut.Length, payload, video::ReadSpsAt(bytes, 0, cut.Codec)};
  if (meeting.Sps->Read.Whole) LearnKind(track, video::KindOf(cut.Codec));
}

// A video PES start whose PES payload begins at data.
void MeetPesStart(VideoTrack& track, ConstTsPacket packet, size_t data, VideoMeeting& meeting) {
  const std::span<const uint8_t> payload = packet.subspan(data);
  if (track.Kind == video::VideoKind::kUnknown) {
    if (video::HoldsMpeg2Code(payload))
      track.Kind = video::VideoKind::kMpeg2;
    else
      track.Kind = video::DelimitedKind(payload);
  }
  // Tested whatever the kind; a sequence header found here ends the search, so one meeting never
  // reports both it and an SPS from this PES start.
  const size_t aspect = video::SequenceHeaderAspectByte(payload);
  if (aspect != video::kNoAspectByte) {
    meeting.SequenceAspect = data + aspect;
    return;
  }
  const std::optional<video::SpsStart> sps = video::FindSps(payload, track.Kind);
  if (!sps) return;
  const size_t begin = data + sps->Payload;
  const video::EscapedBytes bytes{packet.subspan(begin), {}};
  const video::SpsAspect read = video::ReadSpsAt(bytes, 0, sps->Codec);
  if (read.Whole) LearnKind(track, video::KindOf(sps->Codec));
  // Any result but a truncated one goes to the caller, failures included. Skip is 0 because all
  // the bytes lie in this packet.
  if (read.Result != video::SpsRead::kTruncated) {
    meeting.Sps = SpsMeeting{sps->Codec, bytes, 0, begin, read};
    return;
  }
  SpsCut& cut = track.Cut;
  cut.Waiting = true;
  cut.Codec = sps->Codec;
  // The mask wraps the counter: after 15 comes 0.
  cut.Counter = (ContinuityCounter(packet) + 1) & kContinuityCounterMask;
  cut.Length = static_cast<uint8_t>(kPacketSize - begin);
  // Copied, not referenced, because the packet is gone when the next one arrives. An SPS payload
  // beginning at byte 150 of 188 leaves 38 bytes.
  std::copy(packet.begin() + static_cast<std::ptrdiff_t>(begin), packet.end(), cut.Bytes.begin());
  meeting.CutBegins = true;
}

}  // namespace

size_t VideoPesPayload(ConstTsPacket packet) {
  if ((packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) != kPayloadUnitStartBit) return kNoField;
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField || !HasPesPrefix(packet, payload)) return kNoField;
  const size_t streamId = StreamIdOffset(payload);
  if (!IsVideoStreamId(packet[streamId])) return kNoField;
  const size_t data = PesDataOffset(packet, streamId);
  // A PES header can fill the packet or run past its end, which leaves no payload byte here to
  // point at.
  return data < kPacketSize ? data : kNoField;
}

size_t SequenceAspectOffset(ConstTsPacket packet) {
  const size_t data = VideoPesPayload(packet);
  if (data == kNoField) return kNoField;
  const size_t aspect = video::SequenceHeaderAspectByte(packet.subspan(data));
  return aspect == video::kNoAspectByte ? kNoField : data + aspect;
}

VideoMeeting MeetVideoPacket(VideoTrack& track, ConstTsPacket packet, uint64_t calls) {
  VideoMeeting meeting;
  if (!CarriesReadablePayload(packet)) return meeting;
  // Done before the cut is followed, so bytes held from before a control call are never joined to
  // this packet.
  if (track.Calls != calls) {
    if (track.Cut.Waiting) meeting.Ended = CutEnd::kCall;
    track.Calls = calls;
    track.Kind = video::VideoKind::kUnknown;
    track.Cut.Waiting = false;
  }
  // Runs before the error test so that a spoilt packet still ends the wait. A PES start breaks the
  // cut too, yet goes on below and may bring its own SPS or begin a new cut.
  if (track.Cut.Waiting) FollowCut(track, packet, meeting);
  // Bytes a transport error may have spoilt teach nothing.
  if (HasTransportError(packet)) return meeting;
  if (!PayloadUnitStart(packet)) {
    // A continued SPS's packet was scanned for MPEG-2 codes as it was followed.
    if (meeting.Ended == CutEnd::kContinued) return meeting;
    if (track.Kind == video::VideoKind::kUnknown && video::HoldsMpeg2Code(packet.subspan(PayloadStartOffset(packet))))
      track.Kind = video::VideoKind::kMpeg2;
    return meeting;
  }
  const size_t data = VideoPesPayload(packet);
  if (data != kNoField) MeetPesStart(track, packet, data, meeting);
  return meeting;
}

CutEnd EndVideoTrack(VideoTrack& track, uint64_t calls) {
  if (!track.Cut.Waiting) return CutEnd::kNone;
  track.Cut.Waiting = false;
  return track.Calls != calls ? CutEnd::kCall : CutEnd::kBroken;
}

bool PlanFitsPacket(const video::AspectPlan& plan, const SpsMeeting& meeting) {
  if (plan.Outcome != video::AspectOutcome::kChange) return false;
  // Only the first EditCount entries count. With Skip 38, an edit at 37 rejects the whole plan,
  // while one at 38 lands on Base.
  return std::none_of(plan.Edits.begin(), plan.Edits.begin() + static_cast<std::ptrdiff_t>(plan.EditCount),
                      [&](const video::ByteEdit& edit) { return edit.At < meeting.Skip; });
}

}  // namespace ambrelt
