// Publishing and reading the packet path's switch word.
#include "patching/PacketSwitch.h"

namespace ambrelt {

// Builds the new word in a local and stores it in one step, so a packet sees the old selection or
// the new one, not a mix. A packet-side edit landing between load and store is simply replaced.
void PublishSelection(PacketSwitch& packetSwitch, const TChannelRecord* activeEntry, bool patchingEnabled,
                      bool waitForPesStart) {
  const uint64_t previous = packetSwitch.Word.load(std::memory_order_relaxed);
  // The mask drops the old PIDs and flags; generation 0xFFFF wraps to 0, the carry falling off bit
  // 63.
  uint64_t word = (previous + (uint64_t{1} << kSwitchGenerationShift)) & kSwitchGenerationMask;
  if (activeEntry) {
    word |= kSwitchActiveBit;
    // Set from the start, so the video PID's other packets are looked at until the track reports
    // it needs only PES starts.
    if (activeEntry->PatchFlags & kPatchAspectMask) word |= kSwitchFollowVideoBit;
    word |= uint64_t{activeEntry->VPID} << kSwitchVpidShift;
    word |= uint64_t{activeEntry->APID} << kSwitchApidShift;
    word |= uint64_t{activeEntry->PatchFlags} << kSwitchFlagsShift;
    word |= uint64_t{static_cast<uint8_t>(activeEntry->AC3 & kAc3LowNibbleMask)} << kSwitchAc3Shift;
  }
  if (patchingEnabled) word |= kSwitchEnabledBit;
  if (waitForPesStart) word |= kSwitchWaitBit;
  // Counted before the release store: a packet that loads the new word also sees the raised count.
  packetSwitch.ControlCalls.fetch_add(1, std::memory_order_acq_rel);
  packetSwitch.Word.store(word, std::memory_order_release);
}

void TogglePatchingEnabled(PacketSwitch& packetSwitch) {
  // One atomic flip: a separate load and store could bring back a wait bit cleared in between.
  packetSwitch.Word.fetch_xor(kSwitchEnabledBit, std::memory_order_acq_rel);
  NoteControlCall(packetSwitch);
}

void NoteControlCall(PacketSwitch& packetSwitch) {
  // Count first, bit second: a clearing that comes after the bit is set finds the count changed
  // and sets it again.
  packetSwitch.ControlCalls.fetch_add(1, std::memory_order_acq_rel);
  const SwitchFields fields = DecodeSwitch(packetSwitch.Word.load(std::memory_order_acquire));
  if (fields.Active && (fields.Flags & kPatchAspectMask))
    packetSwitch.Word.fetch_or(kSwitchFollowVideoBit, std::memory_order_acq_rel);
}

bool PatchingEnabled(const PacketSwitch& packetSwitch) {
  return DecodeSwitch(packetSwitch.Word.load(std::memory_order_acquire)).Enabled;
}

bool WaitForPesStart(const PacketSwitch& packetSwitch) {
  return DecodeSwitch(packetSwitch.Word.load(std::memory_order_acquire)).Wait;
}

void EndWaitForPesStart(PacketSwitch& packetSwitch, uint64_t seen) {
  uint64_t current = seen;
  // Retries only while the same selection stands: a menu click may have
  // flipped the enabled bit meanwhile, a new publication ends the attempt.
  while ((current & kSwitchGenerationMask) == (seen & kSwitchGenerationMask) && (current & kSwitchWaitBit)) {
    // A failed exchange reloads current, so a retry keeps a flipped enabled bit and clears only
    // the wait.
    if (packetSwitch.Word.compare_exchange_weak(current, current & ~kSwitchWaitBit, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
      return;
  }
}

void FollowVideoPackets(PacketSwitch& packetSwitch, uint64_t seen, bool follow, uint64_t calls) {
  uint64_t current = seen;
  while ((current & kSwitchGenerationMask) == (seen & kSwitchGenerationMask) &&
         ((current & kSwitchFollowVideoBit) != 0) != follow) {
    // The loop condition has shown that the bit differs from follow, so the xor sets or clears it
    // as asked.
    if (packetSwitch.Word.compare_exchange_weak(current, current ^ kSwitchFollowVideoBit, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
      break;
  }
  // A control call between the step and the clearing wants the next packets looked at.
  if (!follow && packetSwitch.ControlCalls.load(std::memory_order_acquire) != calls)
    packetSwitch.Word.fetch_or(kSwitchFollowVideoBit, std::memory_order_acq_rel);
}

}  // namespace ambrelt
