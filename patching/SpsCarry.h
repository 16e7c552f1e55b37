// A sequence parameter set that a PES start on VPID began and whose fields up
// to the aspect go on in the next packet of that PID: the bytes the first
// packet held, kept until that packet comes. Only the packet path touches it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "packet/TsPacket.h"
#include "video/SpsAspect.h"

namespace ambrelt {

struct SpsCarry {
  // 0 when nothing waits; else the switch word's generation, the PID and the
  // continuity counter the next packet must have (SpsCarryKey). A new
  // selection has a new generation, so a carry of an earlier one never matches.
  std::atomic<uint64_t> Key{0};
  // Held while one call of the packet path reads or writes the fields below.
  // Hosts call the packet path from one streaming thread, where it is always
  // free; should a host call it from two at once, the second call passes its
  // packet on without waiting rather than share the bytes.
  std::atomic_flag Busy;
  video::VideoCodec Codec = video::VideoCodec::kH264;
  uint8_t Length = 0;                        // bytes held
  std::array<uint8_t, kPacketSize> Bytes{};  // the SPS after its NAL unit header, to the first packet's end
};

constexpr unsigned kCarryCounterShift = 1;
constexpr unsigned kCarryPidShift = 5;
constexpr uint64_t kCarryPending = 1;

// generation: the switch word's generation bits, as they stand in the word.
constexpr uint64_t SpsCarryKey(uint64_t generation, uint16_t pid, uint8_t counter) {
  return generation | (uint64_t{pid} << kCarryPidShift) | (uint64_t{counter} << kCarryCounterShift) | kCarryPending;
}
constexpr uint16_t CarryPid(uint64_t key) { return static_cast<uint16_t>((key >> kCarryPidShift) & kPidMask); }

}  // namespace ambrelt
