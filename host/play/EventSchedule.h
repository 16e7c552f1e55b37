// The viewer events a user schedules with --at N:EVENT: what a viewer does
// while a channel plays (a menu click, a stop, a tune, a reload).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrelt::host {

enum class EventKind {
  kClick,      // "click": MenuItemClick(59947)
  kStop,       // "stop": EventMsg(1001)
  kStopGraph,  // "stopgraph": StopGraph
  kNull,       // "null": EventMsg(999, null)
  kTune,       // "tune": EventMsg(999) with the starting record; "tune=FILE[:SECTION]": another channel
  kReload,     // "reload": SetAppHandle again, same window
};

struct ScheduledEvent {
  uint64_t Packet;      // runs before this packet (0-based)
  EventKind Kind;
  std::string Channel;  // kTune: FILE[:SECTION], or empty for the starting record
};

// Parses "N:EVENT". Throws HostError naming the text when it is malformed.
ScheduledEvent ParseScheduledEvent(const std::string& text);

// The actions in the order they run: by packet, and in the given order for one packet.
std::vector<ScheduledEvent> InRunOrder(std::vector<ScheduledEvent> actions);

}  // namespace ambrelt::host
