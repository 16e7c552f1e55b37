// The aspect in the packet path: the video track says where, this writes.
#include "patching/VideoAspect.h"

#include "video/AspectEdit.h"
#include "video/SampleAspect.h"
#include "video/VideoPayload.h"

namespace ambrelt {

namespace {

video::Ratio WantedAspect(uint8_t flags) {
  return (flags & kPatchAspect16x9) ? video::kDisplay16x9 : video::kDisplay4x3;
}

// The sequence header's aspect nibble, the frame-rate nibble kept.
void WriteSequenceAspect(TsPacket packet, size_t at, uint8_t flags) {
  const uint8_t code = (flags & kPatchAspect16x9) ? video::kAspectCode16x9 : video::kAspectCode4x3;
  packet[at] = static_cast<uint8_t>((code << video::kAspectShift) | (packet[at] & video::kFrameRateMask));
}

// The planned bytes, when all of them lie in this packet.
void WriteSpsAspect(const SpsMeeting& meeting, TsPacket packet, uint8_t flags) {
  const video::AspectPlan plan = video::PlanReadSps(meeting.Bytes, 0, meeting.Read, WantedAspect(flags));
  if (!PlanFitsPacket(plan, meeting)) return;
  for (size_t i = 0; i < plan.EditCount; ++i) packet[EditOffset(plan.Edits[i], meeting)] = plan.Edits[i].Value;
}

// What the track is stepped under: the selection the packet is patched
// under and the control calls so far; a change of either starts it afresh.
uint64_t TrackKey(uint64_t word, uint64_t calls) {
  return (word & kSwitchGenerationMask) | (calls & ~kSwitchGenerationMask);
}

bool TryHold(VideoFollow& video) { return !video.Busy.test_and_set(std::memory_order_acquire); }
void Release(VideoFollow& video) { video.Busy.clear(std::memory_order_release); }

}  // namespace

void PatchVideoAspect(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  VideoFollow& video = packetSwitch.Video;
  const uint8_t flags = DecodeSwitch(word).Flags;
  if (!TryHold(video)) {
    // Another call holds the track: the sequence header's edit needs none.
    const size_t at = SequenceAspectOffset(packet);
    if (at != kNoField) WriteSequenceAspect(packet, at, flags);
    return;
  }
  const uint64_t calls = packetSwitch.ControlCalls.load(std::memory_order_acquire);
  // The meeting reads the packet as it arrived: every write comes after it.
  const VideoMeeting meeting = MeetVideoPacket(video.Track, packet, TrackKey(word, calls));
  if (meeting.SequenceAspect != kNoField)
    WriteSequenceAspect(packet, meeting.SequenceAspect, flags);
  else if (meeting.Sps)
    WriteSpsAspect(*meeting.Sps, packet, flags);
  const bool follow = FollowsEveryPacket(video.Track);
  Release(video);
  if (((word & kSwitchFollowVideoBit) != 0) != follow) FollowVideoPackets(packetSwitch, word, follow, calls);
}

void FollowVideo(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  const SwitchFields fields = DecodeSwitch(word);
  if (Pid(packet) != fields.Vpid) return;
  PatchVideoAspect(packetSwitch, word, packet);
}

}  // namespace ambrelt
