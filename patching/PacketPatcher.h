// The edits made to transport packets: aspect ratio on the video PID, AC-3
// relabelling on the audio PID, and the scrambled marking while waiting for a
// clean PES start.
#pragma once

#include "patching/PacketSwitch.h"
#include "packet/TsPacket.h"
#include "patching/VideoAspect.h"

namespace ambrelt {

// The part of the patcher that looks into a PES start; word is the switch
// word the packet is patched under.
void PatchPesStart(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet);

// Edits one packet in place under the selection the switch holds now. Reads
// and writes only inside the 188 bytes; takes no lock and allocates nothing.
// Inline, because most packets end here and the host calls this per packet.
inline void PatchPacket(PacketSwitch& packetSwitch, TsPacket packet) {
  const uint64_t word = packetSwitch.Word.load(std::memory_order_acquire);
  const SwitchFields fields = DecodeSwitch(word);
  if (!fields.Active || !fields.Enabled) return;
  if (packet[0] != kSyncByte) return;
  // Not scrambled and carrying a payload; a packet marked once is never touched again.
  if ((packet[kScramblingByte] & (kScramblingMask | kPayloadBit)) != kPayloadBit) return;
  // Only an error-free packet that starts a PES packet goes further.
  if ((packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) != kPayloadUnitStartBit) {
    // A packet marked here teaches the video track nothing: whatever comes
    // after the plug-in (a second run too) sees it scrambled.
    if (fields.Wait) {
      MarkScrambled(packet);
      return;
    }
    // While the video's kind is still to be learnt, or an SPS cut at the end
    // of an earlier packet may go on in this one, the video PID's other
    // packets are looked at too (rare: one bit of the word otherwise).
    if (word & kSwitchFollowVideoBit) FollowVideo(packetSwitch, word, packet);
    return;
  }
  PatchPesStart(packetSwitch, word, packet);
}

}  // namespace ambrelt
