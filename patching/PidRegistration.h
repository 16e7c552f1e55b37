// The host's PID registration contract: the window message, its request codes,
// the record it points at, and the packet callback the record names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CallingConvention.h"

namespace ambrelt {

constexpr uint32_t kPidRegistrationMessage = 45762;  // 0xB2C2, sent (not posted) to the host window
constexpr uint32_t kRequestAddPid = 282884;          // 0x45104: start delivering a PID's packets
constexpr uint32_t kRequestRemovePid = 282885;       // 0x45105: stop delivering them
constexpr uint8_t kRegistrationMode = 1;             // the record's mode byte is always 1

constexpr size_t kPacketSize = 188;

// Valid PIDs are 1 to 8190: 0 and 0x1FFF (the null packet PID) are refused.
constexpr uint16_t kPidLimit = 0x1FFF;
constexpr bool IsValidPid(uint32_t pid) { return pid != 0 && pid < kPidLimit; }

// Called by the host with one 188-byte packet of a registered PID; the packet
// may be edited in place. Returns true (the byte 1).
using PacketCallbackFn = bool(AMBRELT_WINAPI*)(uint8_t* packet);

#pragma pack(push, 1)
// Points at by the message's lParam; lives only for the duration of the call.
// 7 bytes where code addresses are 4 bytes wide; wider addresses widen the
// callback field, the other fields keep their order and packing.
struct PidRegistration {
  uint16_t Pid;
  PacketCallbackFn Callback;
  uint8_t Mode;  // kRegistrationMode
};
#pragma pack(pop)

static_assert(offsetof(PidRegistration, Pid) == 0);
static_assert(offsetof(PidRegistration, Callback) == 2);
static_assert(offsetof(PidRegistration, Mode) == 2 + sizeof(PacketCallbackFn));
static_assert(sizeof(PidRegistration) == 2 + sizeof(PacketCallbackFn) + 1);
static_assert(sizeof(void*) != 4 || sizeof(PidRegistration) == 7, "7 bytes with 32-bit code addresses");

}  // namespace ambrelt
