// The summary's keys and words.
#include "host/play/Summary.h"

#include <sstream>

#include "host/text/Words.h"

namespace ambrelt::host {

nlohmann::json SummaryJson(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  nlohmann::json messages = nlohmann::json::array();
  for (const RegistrationMessage& message : report.Messages)
    messages.push_back({{"request", message.Add ? "add" : "remove"}, {"pid", message.Pid}});
  nlohmann::json menu = nullptr;
  if (report.Menu) menu = {{"enabled", report.Menu->Enabled}, {"checked", report.Menu->Checked}};
  return {
      {"bytes", counts.Bytes},
      {"packets", counts.Packets},
      {"routed", counts.Routed},
      {"changed",
       {{"aspect", counts.Changed.Aspect},
        {"relabel", counts.Changed.Relabel},
        {"scrambled", counts.Changed.Scrambled},
        {"other", counts.Changed.Other}}},
      {"unsynced_bytes", counts.UnsyncedBytes},
      {"trailing_bytes", counts.TrailingBytes},
      {"messages", messages},
      {"ignored_messages", report.IgnoredMessages},
      {"menu", menu},
      {"plugin",
       {{"name", report.Plugin.Name},
        {"version", report.Plugin.Version},
        {"type", report.Plugin.Type},
        {"priority", report.Plugin.Priority}}},
      {"channel", ChannelJson(report.Channel)},
  };
}

std::string SummaryText(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  std::ostringstream text;
  text << report.Plugin.Name << ' ' << report.Plugin.Version << ": " << counts.Packets << " packets, "
       << counts.Routed << " routed; changed " << counts.Changed.Aspect << " aspect, " << counts.Changed.Relabel
       << " stream id, " << counts.Changed.Scrambled << " scrambled";
  if (counts.Changed.Other) text << ", " << counts.Changed.Other << " other";
  text << "\n" << report.Messages.size() << " registration messages:";
  for (const RegistrationMessage& message : report.Messages)
    text << ' ' << (message.Add ? '+' : '-') << message.Pid;
  if (report.IgnoredMessages) text << " (" << report.IgnoredMessages << " malformed, ignored)";
  text << "\nmenu item: ";
  if (report.Menu)
    text << (report.Menu->Enabled ? "enabled" : "greyed") << ", " << (report.Menu->Checked ? "checked" : "unchecked");
  else
    text << "none";
  text << "\n";
  if (counts.UnsyncedBytes || counts.TrailingBytes)
    text << "copied unchanged: " << counts.UnsyncedBytes << " bytes out of sync, " << counts.TrailingBytes
         << " bytes of a partial packet at the end\n";
  return text.str();
}

}  // namespace ambrelt::host
