// The numbers a viewer uses with the plug-in, written out here and never taken
// from interface/HostInterface.h, and the registration record read byte by
// byte as a viewer reads it. Tests that hold what the built plug-in sends and
// shows against these notice when the header's numbers change.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/HostInterface.h"
#include "support/PacketBuilder.h"

namespace ambrelt::testing::viewer {

constexpr uint32_t kRegistrationMessage = 45762;  // 0xB2C2
constexpr uintptr_t kAddRequest = 282884;         // 0x45104, the message's wParam
constexpr uintptr_t kRemoveRequest = 282885;      // 0x45105
constexpr uint32_t kMenuCommand = 59947;          // 0xEA2B, the plug-in's menu item
constexpr uint8_t kModeByte = 0x01;               // the record's last byte
constexpr int32_t kEventTuned = 999;
constexpr int32_t kEventStop = 1001;
constexpr int32_t kEventCleanUp = 0;

// The record: the PID (2 bytes, little-endian), the callback's address (as
// wide as a code address: 4 bytes for a 32-bit viewer, 7 bytes in all), the
// mode byte.
constexpr size_t kPidBytes = 2;
constexpr size_t kCallbackBytes = sizeof(void (*)());
constexpr size_t kRecordSize = kPidBytes + kCallbackBytes + 1;

// One message a window received, as raw as the window saw it.
struct Message {
  uint32_t Number;
  uintptr_t Request;
  std::vector<uint8_t> Record;  // kRecordSize bytes from where lParam points
};

// Copies the record during the message: it lives only for the call.
inline Message Receive(uint32_t number, uintptr_t wParam, const void* lParam) {
  Message message{number, wParam, std::vector<uint8_t>(kRecordSize)};
  std::memcpy(message.Record.data(), lParam, kRecordSize);
  return message;
}

inline uint16_t RecordPid(const std::vector<uint8_t>& record) {
  return static_cast<uint16_t>(record[0] | record[1] << 8);
}

// The callback's address, its bytes taken lowest first.
inline uintptr_t RecordCallback(const std::vector<uint8_t>& record) {
  uintptr_t address = 0;
  for (size_t i = kCallbackBytes; i-- > 0;) address = address << 8 | record[kPidBytes + i];
  return address;
}

inline uint8_t RecordMode(const std::vector<uint8_t>& record) { return record[kPidBytes + kCallbackBytes]; }

// Each message is the registration message with the request of its place, for
// pid, naming the first one's callback, with the mode byte.
inline void ExpectRegistrations(const std::vector<Message>& messages, const std::vector<uintptr_t>& requests,
                                uint16_t pid) {
  ASSERT_EQ(messages.size(), requests.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].Number, kRegistrationMessage);
    EXPECT_EQ(messages[i].Request, requests[i]);
    EXPECT_EQ(RecordPid(messages[i].Record), pid);
    EXPECT_EQ(RecordCallback(messages[i].Record), RecordCallback(messages[0].Record));
    EXPECT_EQ(RecordMode(messages[i].Record), kModeByte);
  }
}

// The viewer's calling convention, written out here rather than taken from
// the header: on 32-bit x86 the callee removes its arguments (stdcall), so a
// 32-bit run of a test that calls through these types fails if the plug-in
// was built with another convention; elsewhere there is only one.
#if defined(__i386__) || defined(_M_IX86)
#define AMBRELT_VIEWER_CALL __attribute__((stdcall))
#else
#define AMBRELT_VIEWER_CALL
#endif

// The packet callback as a viewer calls it: one packet, the byte 1 back.
using Callback = uint8_t(AMBRELT_VIEWER_CALL*)(uint8_t* packet);
// The exports that take arguments, as a viewer declares them.
using SetAppHandleFn = void(AMBRELT_VIEWER_CALL*)(void* window, int32_t ignored);
using SetMenuHandleFn = int32_t(AMBRELT_VIEWER_CALL*)(void* hostMenu);
using MenuItemClickFn = void(AMBRELT_VIEWER_CALL*)(int32_t commandId);
using EventMsgFn = int32_t(AMBRELT_VIEWER_CALL*)(int32_t code, void* data);

// The callback a registration names, called as the viewer calls it with an
// audio PES start of that PID: true (the byte 1), and the stream id relabelled
// as private stream 1 (the AC-3 patch is in force).
inline void ExpectCallbackRelabels(const Message& registration) {
  const auto callback = reinterpret_cast<Callback>(RecordCallback(registration.Record));
  PacketShape audio;
  audio.pid = RecordPid(registration.Record);
  audio.streamId = 0xC0;
  BuiltPacket packet = BuildPacket(audio);
  EXPECT_EQ(callback(packet.bytes.data()), 1);
  EXPECT_EQ(packet.bytes[packet.streamIdAt], 0xBD);
}

}  // namespace ambrelt::testing::viewer
