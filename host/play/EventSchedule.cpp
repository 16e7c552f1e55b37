// "N:EVENT" texts into host actions.
#include "host/play/EventSchedule.h"

#include <algorithm>
#include <charconv>

#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

// Parses N:EVENT texts and sorts them for the run. A text is cut at its first colon: the left part
// must be a packet number, the right is looked up in a table of whole names, then tried as a tune
// with a file. What fits neither ends in a HostError quoting the text.
struct EventName {
  const char* Name;
  EventKind Kind;
};

constexpr EventName kEventNames[] = {
    {"click", EventKind::kClick}, {"stop", EventKind::kStop},  {"stopgraph", EventKind::kStopGraph},
    {"null", EventKind::kNull},   {"tune", EventKind::kTune}, {"reload", EventKind::kReload},
};

constexpr char kTuneWithFile[] = "tune=";

[[noreturn]] void Malformed(const std::string& text) {
  throw HostError("--at " + text +
                  ": expected N:EVENT with EVENT click, stop, stopgraph, null, tune, tune=FILE[:SECTION] or reload");
}

}  // namespace

ScheduledEvent ParseScheduledEvent(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) Malformed(text);
  ScheduledEvent action{};
  const char* first = text.data();
  const char* last = text.data() + colon;
  // Overflow sets error; with "12x:stop" end stays at the x, short of last.
  const auto [end, error] = std::from_chars(first, last, action.Packet);
  if (error != std::errc() || end != last) Malformed(text);
  const std::string event = text.substr(colon + 1);
  for (const EventName& name : kEventNames) {
    if (event == name.Name) {
      action.Kind = name.Kind;
      return action;
    }
  }
  // sizeof counts the closing NUL, so the prefix is 5 characters: "tune=" alone is malformed,
  // "tune=a.ini:B" gives Channel "a.ini:B".
  if (event.rfind(kTuneWithFile, 0) == 0 && event.size() > sizeof kTuneWithFile - 1) {
    action.Kind = EventKind::kTune;
    action.Channel = event.substr(sizeof kTuneWithFile - 1);
    return action;
  }
  Malformed(text);
}

std::vector<ScheduledEvent> InRunOrder(std::vector<ScheduledEvent> actions) {
  // A plain sort could swap a stop and a tune given for one packet.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.Packet < b.Packet; });
  return actions;
}

}  // namespace ambrelt::host
