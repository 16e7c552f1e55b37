// The host's side of PID registration: which callback each PID's packets go
// through, and every registration message in the order it came.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interface/HostInterface.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

struct RegistrationMessage {
  bool Add;  // kRequestAddPid, else kRequestRemovePid
  uint16_t Pid;
  bool operator==(const RegistrationMessage&) const = default;
};

// A recording that changes channel at every PMT makes the plug-in send
// messages at every change: the first ones are kept, the rest counted.
constexpr size_t kMessagesKept = 1000;

struct PidRouter {
  std::array<PacketCallbackFn, kPidCount> Routes{};  // null: the PID is not routed
  std::vector<RegistrationMessage> Messages;         // the first kMessagesKept valid ones, in order
  uint64_t MessageCount = 0;                         // every valid one
  uint64_t Ignored = 0;                              // malformed registration messages
};

// Handles one message sent to the host window. A registration message with
// an unknown request, no record, an invalid PID or (to add) no callback is
// counted and otherwise ignored; other messages are ignored. Returns 0.
intptr_t ReceiveMessage(PidRouter& router, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace ambrelt::host
