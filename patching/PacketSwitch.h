// What the packet path needs of the plug-in state, in one atomic 64-bit word:
// the active entry's PIDs, flags and AC-3 nibble, PatchingEnabled and
// WaitForPesStart. The control side publishes it whole; the packet path reads
// it once per packet, so every packet is patched under one selection and never
// follows a reference into a patch list that a reload may free. Beside it:
// the count of the host's control calls and the video track, the packet
// path's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "channel/UTuner.h"
#include "patching/VideoTrack.h"

namespace ambrelt {

// Bit layout of the word.
constexpr unsigned kSwitchVpidShift = 0;        // 16 bits: VPID of the active entry
constexpr unsigned kSwitchApidShift = 16;       // 16 bits: APID of the active entry
constexpr unsigned kSwitchFlagsShift = 32;      // 8 bits: PatchFlags of the active entry
constexpr unsigned kSwitchAc3Shift = 40;        // 4 bits: low nibble of the active entry's AC3
constexpr uint64_t kSwitchActiveBit = uint64_t{1} << 44;   // there is an ActiveEntry
constexpr uint64_t kSwitchEnabledBit = uint64_t{1} << 45;  // PatchingEnabled
constexpr uint64_t kSwitchWaitBit = uint64_t{1} << 46;     // WaitForPesStart
// The packet path wants every packet of VPID, not only its PES starts (VideoTrack's FollowsEveryPacket).
constexpr uint64_t kSwitchFollowVideoBit = uint64_t{1} << 47;
constexpr unsigned kSwitchGenerationShift = 48;            // 16 bits, bumped by every publication
constexpr uint64_t kSwitchGenerationMask = ~uint64_t{0} << kSwitchGenerationShift;

// The word as the packet path reads it.
struct SwitchFields {
  bool Active;
  bool Enabled;
  bool Wait;
  uint16_t Vpid;
  uint16_t Apid;
  uint8_t Flags;
  uint8_t Ac3Low;
};

// The video track of the packet path. Hosts call the packet path from one
// streaming thread, where Busy is always free; should a host call it from two
// at once, the second call passes its packet on without waiting rather than
// share the track.
struct VideoFollow {
  std::atomic_flag Busy;
  VideoTrack Track;
};

struct PacketSwitch {
  std::atomic<uint64_t> Word{0};          // all zero at load: no entry, both flags false
  std::atomic<uint64_t> ControlCalls{0};  // one more at every call of the host's control side
  VideoFollow Video;
};
// The packet path takes no lock, on 32-bit builds too.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

constexpr SwitchFields DecodeSwitch(uint64_t word) {
  return SwitchFields{
      (word & kSwitchActiveBit) != 0,
      (word & kSwitchEnabledBit) != 0,
      (word & kSwitchWaitBit) != 0,
      static_cast<uint16_t>(word >> kSwitchVpidShift),
      static_cast<uint16_t>(word >> kSwitchApidShift),
      static_cast<uint8_t>(word >> kSwitchFlagsShift),
      static_cast<uint8_t>((word >> kSwitchAc3Shift) & kAc3LowNibbleMask),
  };
}

// Control side (one thread). Publishes the active entry (or none) with both
// flags as given, under a new generation; a control call (NoteControlCall).
void PublishSelection(PacketSwitch& packetSwitch, const TChannelRecord* activeEntry, bool patchingEnabled,
                      bool waitForPesStart);
// Inverts PatchingEnabled, keeping whatever the packet path did to the wait; a control call.
void TogglePatchingEnabled(PacketSwitch& packetSwitch);
// Every call of the host's control side (a tune, a click, a stop, a reload)
// counts: what the video track learnt before it is learnt anew, and an SPS
// cut before it is not followed past it. The two calls above count
// themselves; a call that publishes nothing (a tune to the channel already
// tuned) says so here.
void NoteControlCall(PacketSwitch& packetSwitch);
bool PatchingEnabled(const PacketSwitch& packetSwitch);
bool WaitForPesStart(const PacketSwitch& packetSwitch);

// Packet side: clears WaitForPesStart in the word seen, unless a new selection
// was published since; lock-free.
void EndWaitForPesStart(PacketSwitch& packetSwitch, uint64_t seen);
// Packet side: sets or clears kSwitchFollowVideoBit in the word seen, unless a
// new selection was published since; calls: ControlCalls when the track was
// stepped. A control call after that leaves the bit set.
void FollowVideoPackets(PacketSwitch& packetSwitch, uint64_t seen, bool follow, uint64_t calls);

}  // namespace ambrelt
