// --at N:EVENT texts and the order actions run in.
#include "host/HostActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostError.h"

namespace ambrelt::host {
namespace {

// Pins down how an event text becomes a HostAction and how a list of actions is put in order. The
// accepted texts sit in a table beside the packet, kind and channel ParseHostAction must give for
// them, and the refused ones in a plain list where each must throw HostError. InRunOrder is
// checked apart from parsing, on actions built by hand.
struct ParseCase {
  const char* text;
  uint64_t packet;
  ActionKind kind;
  const char* channel;
};

// The text after "tune=" reaches Channel whole, so in "5:tune=dir/list.ini:Channel3" only the
// first colon separates the packet number.
TEST(HostActionsTest, ParsesEveryEvent) {
  const std::vector<ParseCase> cases = {
      {"0:click", 0, ActionKind::kClick, ""},
      {"12:stop", 12, ActionKind::kStop, ""},
      {"7:stopgraph", 7, ActionKind::kStopGraph, ""},
      {"3:null", 3, ActionKind::kNull, ""},
      {"18446744073709551615:tune", UINT64_MAX, ActionKind::kTune, ""},
      {"5:tune=other.ini", 5, ActionKind::kTune, "other.ini"},
      {"5:tune=dir/list.ini:Channel3", 5, ActionKind::kTune, "dir/list.ini:Channel3"},
      {"9:reload", 9, ActionKind::kReload, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const HostAction action = ParseHostAction(c.text);
    EXPECT_EQ(action.Packet, c.packet);
    EXPECT_EQ(action.Kind, c.kind);
    EXPECT_EQ(action.Channel, c.channel);
  }
}

// 18446744073709551616 is one more than UINT64_MAX and must throw, not wrap to packet 0. A bare
// "tune" parses, but "tune=" with nothing after it does not.
TEST(HostActionsTest, RefusesMalformedTexts) {
  for (const char* text : {"click", ":click", "x:click", "-1:click", "1:", "1:Click", "1:tune=", "1:pause",
                           "1 :click", "18446744073709551616:click", "1:click "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseHostAction(text), HostError);
  }
}

// Packets 9 and 2 each occur twice and interleaved, so the sort has to be stable: tune was given
// before stop at packet 9 and must stay there.
TEST(HostActionsTest, RunOrderIsByPacketThenAsGiven) {
  const std::vector<HostAction> actions = InRunOrder({{9, ActionKind::kTune, ""},
                                                      {2, ActionKind::kClick, ""},
                                                      {9, ActionKind::kStop, ""},
                                                      {2, ActionKind::kReload, ""}});
  std::vector<std::pair<uint64_t, ActionKind>> order;
  for (const HostAction& action : actions) order.emplace_back(action.Packet, action.Kind);
  const std::vector<std::pair<uint64_t, ActionKind>> expected = {
      {2, ActionKind::kClick}, {2, ActionKind::kReload}, {9, ActionKind::kTune}, {9, ActionKind::kStop}};
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace ambrelt::host
