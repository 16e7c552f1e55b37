// --at N:EVENT texts and the order actions run in.
#include "host/play/EventSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os/HostError.h"

namespace ambrelt::host {
namespace {

// Covers the two steps that turn event texts into a schedule. ParseScheduledEvent reads one text
// into packet, kind and channel or throws HostError, and InRunOrder sorts the resulting events.
// The parse table gives the three expected fields beside each text, while the ordering test builds
// its events directly and so does not depend on the parser.
struct ParseCase {
  const char* text;
  uint64_t packet;
  EventKind kind;
  const char* channel;
};

// The largest packet number, UINT64_MAX, is still accepted. A bare "tune" leaves Channel empty,
// and a colon after "tune=" belongs to the channel text.
TEST(EventScheduleTest, ParsesEveryEvent) {
  const std::vector<ParseCase> cases = {
      {"0:click", 0, EventKind::kClick, ""},
      {"12:stop", 12, EventKind::kStop, ""},
      {"7:stopgraph", 7, EventKind::kStopGraph, ""},
      {"3:null", 3, EventKind::kNull, ""},
      {"18446744073709551615:tune", UINT64_MAX, EventKind::kTune, ""},
      {"5:tune=other.ini", 5, EventKind::kTune, "other.ini"},
      {"5:tune=dir/list.ini:Channel3", 5, EventKind::kTune, "dir/list.ini:Channel3"},
      {"9:reload", 9, EventKind::kReload, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ScheduledEvent action = ParseScheduledEvent(c.text);
    EXPECT_EQ(action.Packet, c.packet);
    EXPECT_EQ(action.Kind, c.kind);
    EXPECT_EQ(action.Channel, c.channel);
  }
}

// The number just above UINT64_MAX has to be refused, since wrapping would schedule the event at
// packet 0. Event words are case-sensitive, and a space before the colon or at the end is not
// trimmed.
TEST(EventScheduleTest, RefusesMalformedTexts) {
  for (const char* text : {"click", ":click", "x:click", "-1:click", "1:", "1:Click", "1:tune=", "1:pause",
                           "1 :click", "18446744073709551616:click", "1:click "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseScheduledEvent(text), HostError);
  }
}

// Events at the same packet keep the order they were given in: click before reload at 2, tune
// before stop at 9. An unstable sort could swap them.
TEST(EventScheduleTest, RunOrderIsByPacketThenAsGiven) {
  const std::vector<ScheduledEvent> actions = InRunOrder({{9, EventKind::kTune, ""},
                                                      {2, EventKind::kClick, ""},
                                                      {9, EventKind::kStop, ""},
                                                      {2, EventKind::kReload, ""}});
  std::vector<std::pair<uint64_t, EventKind>> order;
  for (const ScheduledEvent& action : actions) order.emplace_back(action.Packet, action.Kind);
  const std::vector<std::pair<uint64_t, EventKind>> expected = {
      {2, EventKind::kClick}, {2, EventKind::kReload}, {9, EventKind::kTune}, {9, EventKind::kStop}};
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace ambrelt::host
