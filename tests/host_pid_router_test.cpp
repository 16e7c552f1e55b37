// The host window's handling of registration messages.
#include "host/play/PidRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrelt::host {
namespace {

// The tests only compare this function's address in the route table; none of them calls it.
bool AMBRELT_WINAPI Callback(uint8_t*) { return true; }

struct MessageCase {
  const char* name;
  uint32_t message;
  uintptr_t request;
  uint16_t pid;
  PacketCallbackFn callback;
  bool withRecord;
  bool accepted;
};

TEST(HostPidRouterTest, AcceptsValidRegistrationsAndIgnoresMalformedOnes) {
  const std::vector<MessageCase> cases = {
      {"add", kPidRegistrationMessage, kRequestAddPid, 512, &Callback, true, true},
      {"remove", kPidRegistrationMessage, kRequestRemovePid, 512, &Callback, true, true},
      {"highest valid PID", kPidRegistrationMessage, kRequestAddPid, 8190, &Callback, true, true},
      {"PID 0", kPidRegistrationMessage, kRequestAddPid, 0, &Callback, true, false},
      {"null-packet PID", kPidRegistrationMessage, kRequestAddPid, 0x1FFF, &Callback, true, false},
      {"PID beyond 13 bits", kPidRegistrationMessage, kRequestAddPid, 0x2005, &Callback, true, false},
      {"unknown request", kPidRegistrationMessage, 282886, 512, &Callback, true, false},
      {"no record", kPidRegistrationMessage, kRequestAddPid, 512, &Callback, false, false},
      {"add without a callback", kPidRegistrationMessage, kRequestAddPid, 512, nullptr, true, false},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PidRouter router;
    // The message carries the record's address as an integer, so the record has to live until
    // ReceiveMessage returns.
    const PidRegistration record{c.pid, c.callback, kRegistrationMode};
    const intptr_t lParam = c.withRecord ? reinterpret_cast<intptr_t>(&record) : 0;
    // The result is 0 for accepted and ignored messages alike, so only the router's state tells
    // them apart.
    EXPECT_EQ(ReceiveMessage(router, c.message, c.request, lParam), 0);
    if (c.accepted) {
      ASSERT_EQ(router.Messages.size(), 1u);
      EXPECT_EQ(router.Messages[0], (RegistrationMessage{c.request == kRequestAddPid, c.pid}));
      // The router is new for each case, so a removal finds no route here; its entry in Messages
      // is what shows that it was accepted.
      EXPECT_EQ(router.Routes[c.pid], c.request == kRequestAddPid ? c.callback : nullptr);
      EXPECT_EQ(router.Ignored, 0u);
    } else {
      EXPECT_TRUE(router.Messages.empty());
      EXPECT_EQ(router.Ignored, 1u);
      // The whole table is searched because a bad PID could land elsewhere: 0x2005 cut to 13 bits
      // would be 5.
      for (PacketCallbackFn route : router.Routes) EXPECT_EQ(route, nullptr);
    }
  }
}

TEST(HostPidRouterTest, OtherMessagesAreNoRegistrations) {
  PidRouter router;
  // The record is missing here too, but under another message number that does not count as
  // ignored.
  EXPECT_EQ(ReceiveMessage(router, kPidRegistrationMessage + 1, kRequestAddPid, 0), 0);
  EXPECT_TRUE(router.Messages.empty());
  EXPECT_EQ(router.Ignored, 0u);
}

TEST(HostPidRouterTest, RemoveStopsTheRouteAndMessagesKeepTheirOrder) {
  PidRouter router;
  const PidRegistration video{512, &Callback, kRegistrationMode};
  const PidRegistration audio{513, &Callback, kRegistrationMode};
  ReceiveMessage(router, kPidRegistrationMessage, kRequestAddPid, reinterpret_cast<intptr_t>(&audio));
  ReceiveMessage(router, kPidRegistrationMessage, kRequestAddPid, reinterpret_cast<intptr_t>(&video));
  ReceiveMessage(router, kPidRegistrationMessage, kRequestRemovePid, reinterpret_cast<intptr_t>(&audio));
  EXPECT_EQ(router.Routes[512], &Callback);
  EXPECT_EQ(router.Routes[513], nullptr);
  // Messages holds arrivals in order, not by PID, and a removal adds an entry instead of erasing
  // the earlier add.
  const std::vector<RegistrationMessage> expected = {{true, 513}, {true, 512}, {false, 513}};
  EXPECT_EQ(router.Messages, expected);
}

}  // namespace
}  // namespace ambrelt::host
