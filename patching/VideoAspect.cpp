// H.264 and HEVC aspect in the packet path: find the SPS, plan with the video
// layer, write the planned bytes that lie in this packet.
#include "patching/VideoAspect.h"

#include <algorithm>
#include <optional>

#include "packet/PesFields.h"
#include "video/AspectEdit.h"
#include "video/SpsSearch.h"

namespace ambrelt {

namespace {

// The first SPS among the NAL units that begin in the packet from data on
// (data <= kPacketSize), as the host looks for it; Payload counts from the packet's start.
std::optional<video::SpsStart> FindSps(ConstTsPacket packet, size_t data) {
  std::optional<video::SpsStart> sps = video::FindSps(packet.subspan(data));
  if (sps) sps->Payload += data;
  return sps;
}

video::Ratio WantedAspect(uint8_t flags) {
  return (flags & kPatchAspect16x9) ? video::kDisplay16x9 : video::kDisplay4x3;
}

// The bytes from offset to the packet's end; offset <= kPacketSize.
std::span<const uint8_t> Tail(ConstTsPacket packet, size_t offset) { return packet.subspan(offset); }

// Writes the planned bytes when all of them lie at or after skip in the bytes
// the plan read (those before skip are of a packet already passed); index
// skip of those bytes is byte base of packet, and they end with the packet,
// so every write stays inside it.
void WritePlan(const video::AspectPlan& plan, TsPacket packet, size_t skip, size_t base) {
  if (plan.Outcome != video::AspectOutcome::kChange) return;
  for (size_t i = 0; i < plan.EditCount; ++i) {
    if (plan.Edits[i].At < skip) return;
  }
  for (size_t i = 0; i < plan.EditCount; ++i) packet[base + (plan.Edits[i].At - skip)] = plan.Edits[i].Value;
}

bool TryHold(SpsCarry& carry) { return !carry.Busy.test_and_set(std::memory_order_acquire); }
void Release(SpsCarry& carry) { carry.Busy.clear(std::memory_order_release); }

// The payload offset of a packet with a payload: after the adaptation field
// when there is one; at most kPacketSize (an empty payload).
size_t ContinuationPayload(ConstTsPacket packet) {
  if (!HasAdaptationField(packet)) return kTsHeaderSize;
  const size_t offset = kTsHeaderSize + 1 + AdaptationFieldLength(packet);
  return offset < kPacketSize ? offset : kPacketSize;
}

}  // namespace

void PatchSpsAspect(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet, size_t data) {
  const std::optional<video::SpsStart> sps = FindSps(packet, data);
  if (!sps) return;
  const SwitchFields fields = DecodeSwitch(word);
  const video::EscapedBytes bytes{Tail(packet, sps->Payload), {}};
  const video::AspectPlan plan = video::PlanSpsAspect(bytes, 0, sps->Codec, WantedAspect(fields.Flags));
  if (plan.Outcome != video::AspectOutcome::kTruncated) {
    WritePlan(plan, packet, 0, sps->Payload);
    return;
  }
  SpsCarry& carry = packetSwitch.Carry;
  if (!TryHold(carry)) return;
  carry.Codec = sps->Codec;
  carry.Length = static_cast<uint8_t>(kPacketSize - sps->Payload);
  std::copy(packet.begin() + static_cast<std::ptrdiff_t>(sps->Payload), packet.end(), carry.Bytes.begin());
  const uint8_t next = (ContinuityCounter(packet) + 1) & kContinuityCounterMask;
  carry.Key.store(SpsCarryKey(word & kSwitchGenerationMask, Pid(packet), next), std::memory_order_relaxed);
  Release(carry);
}

void FollowSpsCarry(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  SpsCarry& carry = packetSwitch.Carry;
  if (!TryHold(carry)) return;
  const uint64_t key = carry.Key.load(std::memory_order_relaxed);
  const bool samePid = key != 0 && CarryPid(key) == Pid(packet);
  const bool sameSelection = (key & kSwitchGenerationMask) == (word & kSwitchGenerationMask);
  if (key == 0 || (!samePid && sameSelection)) {
    Release(carry);  // another PID's packet: the carry waits for its own
    return;
  }
  carry.Key.store(0, std::memory_order_relaxed);  // one packet of the PID (or a new selection) ends the wait
  const bool continues = (packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) == 0 &&
                         key == SpsCarryKey(word & kSwitchGenerationMask, Pid(packet), ContinuityCounter(packet));
  if (continues) {
    const size_t payload = ContinuationPayload(packet);
    const video::EscapedBytes bytes{std::span<const uint8_t>(carry.Bytes.data(), carry.Length), Tail(packet, payload)};
    const video::AspectPlan plan =
        video::PlanSpsAspect(bytes, 0, carry.Codec, WantedAspect(DecodeSwitch(word).Flags));
    WritePlan(plan, packet, carry.Length, payload);
  }
  Release(carry);
}

void DropSpsCarry(PacketSwitch& packetSwitch) {
  SpsCarry& carry = packetSwitch.Carry;
  if (!TryHold(carry)) return;
  carry.Key.store(0, std::memory_order_relaxed);
  Release(carry);
}

}  // namespace ambrelt
