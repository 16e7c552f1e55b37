// A host window for tests: records every PID registration message it
// receives, and every message raw.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "interface/HostInterface.h"
#include "platform/posix/StandIn.h"
#include "support/ViewerNumbers.h"

namespace ambrelt::testing {

struct Registration {
  uint32_t Request;
  uint16_t Pid;
  PacketCallbackFn Callback;
  uint8_t Mode;
  bool operator==(const Registration&) const = default;
};

class RecordingWindow {
 public:
  RecordingWindow() : window_(StandInCreateWindow(&Receive, this)) {}
  ~RecordingWindow() { StandInDestroyWindow(window_); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  void* Handle() const { return window_; }
  std::vector<Registration> Messages;
  uint32_t OtherMessages = 0;
  // Every message with a record, by its number, as a viewer reads it.
  std::vector<viewer::Message> Raw;
  // Called inside each registration message, as a host's routing would run.
  std::function<void(const Registration&)> OnRegistration;

  // The (request, pid) pairs in order, for comparing with a table.
  std::vector<std::pair<uint32_t, uint16_t>> Requests() const {
    std::vector<std::pair<uint32_t, uint16_t>> requests;
    for (const Registration& message : Messages) requests.emplace_back(message.Request, message.Pid);
    return requests;
  }

 private:
  static intptr_t Receive(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* self = static_cast<RecordingWindow*>(context);
    if (lParam) self->Raw.push_back(viewer::Receive(message, wParam, reinterpret_cast<const void*>(lParam)));
    if (message != kPidRegistrationMessage) {
      ++self->OtherMessages;
      return 0;
    }
    // The record lives only for the call: copy it.
    PidRegistration record;
    std::memcpy(&record, reinterpret_cast<const void*>(lParam), sizeof record);
    self->Messages.push_back({static_cast<uint32_t>(wParam), record.Pid, record.Callback, record.Mode});
    if (self->OnRegistration) self->OnRegistration(self->Messages.back());
    return 0;
  }

  StandInWindow* window_;
};

}  // namespace ambrelt::testing
