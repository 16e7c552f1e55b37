// The summary's keys and words.
#include "host/play/Summary.h"

#include <sstream>

#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

// The applied entry asks for an aspect edit on a video PID whose packets came
// through the plug-in without a single MPEG-2 sequence header.
bool AspectOnOtherVideo(const PlayReport& report) {
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return false;
  const TChannelRecord& entry = e.Loaded.Entries[*e.Tune.Active].Record;
  return (entry.PatchFlags & kPatchAspectMask) && report.Counts.Video.Packets > 0 &&
         report.Counts.Video.SequenceHeaders == 0;
}

std::string OtherVideoText(const PlayReport& report) {
  return "the " + std::to_string(report.Counts.Video.Packets) + " packets of VPID " + PidText(report.Channel.VPID) +
         " hold no MPEG-2 sequence header: the video is another codec (H.264, HEVC), which 16:9 and 4:3 do not reach";
}

}  // namespace

std::string NothingChangedReason(const PlayReport& report) {
  const ChangeCounts& c = report.Counts.Changed;
  if (c.Aspect || c.Relabel || c.Scrambled || c.Other) return {};
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return NoEntryReason(e);
  if (e.Tune.Pids.Count == 0) return "the entry that applied registers no PID";
  if (!e.ActiveWarnings.empty()) return e.ActiveWarnings.front();
  if (AspectOnOtherVideo(report)) return OtherVideoText(report);
  if (report.Counts.Routed == 0) return "no packet of the registered PIDs is in the recording";
  return "no packet the plug-in was given qualified for the entry's patches";
}

nlohmann::json SummaryJson(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  nlohmann::json messages = nlohmann::json::array();
  for (const RegistrationMessage& message : report.Messages)
    messages.push_back({{"request", message.Add ? "add" : "remove"}, {"pid", message.Pid}});
  nlohmann::json menu = nullptr;
  if (report.Menu) menu = {{"enabled", report.Menu->Enabled}, {"checked", report.Menu->Checked}};
  nlohmann::json summary = {
      {"bytes", counts.Bytes},
      {"packets", counts.Packets},
      {"packet_size", counts.PacketStride},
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
  AddExplanationJson(summary, report.Explanation, report.Channel);
  const StreamSightings& video = report.Counts.Video;
  summary["video"] = {{"pid", report.Channel.VPID},
                      {"packets", video.Packets},
                      {"sequence_headers", video.SequenceHeaders},
                      {"sequence_headers_at_pes_start", video.SequenceHeadersAtPesStart}};
  if (AspectOnOtherVideo(report)) summary["notes"].push_back(OtherVideoText(report));
  const std::string nothing = NothingChangedReason(report);
  summary["nothing_changed"] = nothing.empty() ? nlohmann::json(nullptr) : nlohmann::json(nothing);
  return summary;
}

std::string SummaryText(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  std::ostringstream text;
  text << "tuned: " << ChannelText(report.Channel) << "\n" << ExplanationText(report.Explanation, report.Channel);
  if (counts.PacketStride != kPacketSize)
    text << "packets of " << counts.PacketStride << " bytes: the 188 bytes of each transport packet go through the "
         << "plug-in, the other " << counts.PacketStride - kPacketSize << " are copied as they are\n";
  text << report.Plugin.Name << ' ' << report.Plugin.Version << ": " << counts.Packets << " packets, "
       << counts.Routed << " routed; changed " << counts.Changed.Aspect << " aspect, " << counts.Changed.Relabel
       << " stream id, " << counts.Changed.Scrambled << " scrambled";
  if (counts.Changed.Other) text << ", " << counts.Changed.Other << " other";
  if (counts.Video.SequenceHeaders)
    text << "\nvideo PID " << PidText(report.Channel.VPID) << ": " << SequenceHeadersText(counts.Video);
  else if (AspectOnOtherVideo(report))
    text << "\n" << OtherVideoText(report);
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
  const std::string nothing = NothingChangedReason(report);
  if (!nothing.empty()) text << "nothing changed: " << nothing << "\n";
  return text.str();
}

}  // namespace ambrelt::host
