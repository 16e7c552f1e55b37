// A host window for tests on Windows: a message-only window that records the
// registration messages it receives, and every application message raw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/HostInterface.h"
#include "support/ViewerNumbers.h"

namespace ambrelt::testing {

// A message-only window that records the registration messages it receives.
class MessageWindow {
 public:
  struct Received {
    uint32_t Request;
    PidRegistration Record;
  };

  MessageWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when a previous test registered it
    handle_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, this);
  }
  ~MessageWindow() { DestroyWindow(handle_); }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND Handle() const { return handle_; }
  std::vector<Received> Messages;
  // Every message of the application range, by its number, with the record it points at.
  std::vector<viewer::Message> Raw;

 private:
  static constexpr char kClassName[] = "AmbreltTestWindow";
  // Numbers from here on are RegisterWindowMessage's, not an application's.
  static constexpr UINT kRegisteredMessagesStart = 0xC000;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message >= WM_APP && message < kRegisteredMessagesStart && lParam)
      self->Raw.push_back(viewer::Receive(message, wParam, reinterpret_cast<const void*>(lParam)));
    if (self && message == kPidRegistrationMessage) {
      Received received{static_cast<uint32_t>(wParam), {}};
      std::memcpy(&received.Record, reinterpret_cast<const void*>(lParam), sizeof received.Record);
      self->Messages.push_back(received);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  HWND handle_ = nullptr;
};

}  // namespace ambrelt::testing
