// The summary's keys and words.
#include "host/play/Summary.h"

#include <sstream>

#include "host/play/StreamFindings.h"
#include "host/text/Words.h"
#include "host/tuning/SightingsJson.h"

namespace ambrelt::host {

namespace {

// The PAT's programmes a tune from the tables passed over, in a line of its own; empty when none.
std::string SkippedText(const PlayReport& report) {
  // An empty result holds no newline either, so SummaryText can stream it without leaving a blank
  // line.
  const std::vector<uint16_t>& skipped = report.Tables.Skipped;
  if (skipped.empty()) return {};
  std::string sids;
  // The separator depends on whether anything has been written yet, so skipped services 101 and
  // 102 give "101, 102" with no trailing comma.
  for (uint16_t sid : skipped) sids.append(sids.empty() ? "" : ", ").append(std::to_string(sid));
  return "  service " + std::to_string(report.Channel.SID) + " is the first programme of the PAT whose PMT is in the "
         "recording; skipped " + sids + ": " + (skipped.size() == 1 ? "its PMT is" : "their PMTs are") +
         " not in it (a channel cut from a multiplex); --sid chooses another\n";
}

// Why the changes stop and start again: the menu item switches patching.
std::string ClicksText(const PlayReport& report) {
  if (report.Clicks.empty()) return {};
  std::string packets;
  for (uint64_t packet : report.Clicks) packets.append(packets.empty() ? "" : ", ").append(std::to_string(packet));
  // There is no line break at either end, because the text serves both as a reason in
  // NothingChangedReason and as a line of its own in SummaryText.
  return "the menu item was clicked before packet " + packets +
         ": each click switches patching off, or back on (a tune switches it on too), as the viewer's menu does, so "
         "the plug-in changed no packet while it was off";
}

}  // namespace

// The causes are tested in the order a packet would meet them: entry selected, PIDs registered,
// keywords able to act, packets routed, video editable, patching switched on. The first that holds
// is the answer, so each test may assume the earlier ones passed, and moving one changes which
// cause is reported.
std::string NothingChangedReason(const PlayReport& report) {
  const ChangeCounts& c = report.Counts.Changed;
  // A change of any of the four kinds ends the search, including one that fits none of the named
  // patches.
  if (c.Aspect || c.Relabel || c.Scrambled || c.Other) return {};
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return NoEntryReason(e);
  if (e.Tune.Pids.Count == 0) return "the entry that applied registers no PID";
  // One warning is enough for a one-line reason; the full list is among the notes of the
  // explanation.
  if (!e.ActiveWarnings.empty()) return e.ActiveWarnings.front();
  if (report.Counts.Routed == 0) return "no packet of the registered PIDs is in the recording";
  const std::string aspect = AspectReason(report);
  if (!aspect.empty()) return aspect;
  // Clicks come after the stream's own reasons, since those would hold even with patching on
  // throughout.
  if (!report.Clicks.empty()) return ClicksText(report);
  return "no packet the plug-in was given qualified for the entry's patches";
}

// The keys are written whether or not there is something to say, with null or an empty array
// standing for nothing, so a reader need not test for their presence. The order of the steps
// matters where a helper adds to a key set earlier.
nlohmann::json SummaryJson(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  nlohmann::json messages = nlohmann::json::array();
  for (const RegistrationMessage& message : report.Messages)
    messages.push_back({{"request", message.Add ? "add" : "remove"}, {"pid", message.Pid}});
  // Stays null when the plug-in has no menu item, which differs from an item that is present but
  // disabled.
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
      {"message_count", report.MessageCount},
      {"ignored_messages", report.IgnoredMessages},
      {"menu", menu},
      {"plugin",
       {{"name", report.Plugin.Name},
        {"version", report.Plugin.Version},
        {"type", report.Plugin.Type},
        {"priority", report.Plugin.Priority}}},
      {"channel", ChannelJson(report.Channel)},
      {"skipped_programmes", report.Tables.Skipped},
  };
  // This assigns "notes" as a whole, so it has to run before the aspect reason is appended below;
  // the other way round that note would be lost.
  AddExplanationJson(summary, report.Explanation, report.Channel);
  nlohmann::json tunes = nlohmann::json::array();
  for (const ScheduledTune& tune : report.ScheduledTunes) {
    // The compact explanation is an object already, and the packet and channel of the tune are
    // added beside its own keys.
    nlohmann::json entry = CompactExplanationJson(tune.Explanation);
    entry["packet"] = tune.Packet;
    entry["channel"] = ChannelJson(tune.Channel);
    tunes.push_back(std::move(entry));
  }
  summary["scheduled_tunes"] = std::move(tunes);
  AddZapsJson(summary, report.Zaps);
  summary["clicks"] = report.Clicks;
  const StreamSightings& video = report.Counts.Video;
  // The object is created with its PID first and the counts are then added to it. Assigning it
  // after AddSightingCounts would discard them.
  summary["video"] = {{"pid", report.Channel.VPID}};
  AddSightingCounts(summary["video"], video);
  summary["video"]["sequence_parameter_sets"] = SpsCountsJson(report);
  summary["audio"] = {{"pid", report.Channel.APID}};
  AddSightingCounts(summary["audio"], report.Counts.Audio);
  // Added only when no sequence header was seen. With headers present, the aspect reason can still
  // appear under "nothing_changed".
  if (video.SequenceHeaders == 0 && !AspectReason(report).empty()) summary["notes"].push_back(AspectReason(report));
  summary["before_after"] = FieldPairsJson(counts.Pairs);
  summary["warnings"] = StreamWarnings(report);
  // Null means the run did not write in place, while 0 means it did and no byte differed. Both
  // arms are spelled as json because the conditional operator needs a common type.
  summary["written_in_place"] = report.WrittenInPlace ? nlohmann::json(*report.WrittenInPlace) : nlohmann::json(nullptr);
  const std::string nothing = NothingChangedReason(report);
  summary["nothing_changed"] = nothing.empty() ? nlohmann::json(nullptr) : nlohmann::json(nothing);
  return summary;
}

// Line ends follow two conventions. Up to the packet counts each piece shown here closes its own
// line; from there to the menu item each piece opens with a line break and leaves its line open,
// so optional parts can be left out without a gap. After the menu item, pieces close their own
// lines again. A new line must follow the convention of its place.
std::string SummaryText(const PlayReport& report) {
  const StreamCounts& counts = report.Counts;
  std::ostringstream text;
  text << "tuned: " << ChannelText(report.Channel) << "\n" << SkippedText(report)
       << ExplanationText(report.Explanation, report.Channel);
  for (const ScheduledTune& tune : report.ScheduledTunes)
    text << "before packet " << tune.Packet << ", tuned: " << ChannelText(tune.Channel) << "\n  "
         << CompactExplanationText(tune.Explanation) << "\n";
  text << ZapsText(report.Zaps);
  // With a stride of 192, for example, 188 bytes of each packet are patched and the other 4 are
  // reported as copied.
  if (counts.PacketStride != kPacketSize)
    text << "packets of " << counts.PacketStride << " bytes: the 188 bytes of each transport packet go through the "
         << "plug-in, the other " << counts.PacketStride - kPacketSize << " are copied as they are\n";
  text << report.Plugin.Name << ' ' << report.Plugin.Version << ": " << counts.Packets << " packets, "
       << counts.Routed << " routed; changed " << counts.Changed.Aspect << " aspect, " << counts.Changed.Relabel
       << " stream id, " << counts.Changed.Scrambled << " scrambled";
  if (counts.Changed.Other) text << ", " << counts.Changed.Other << " other";
  // Tests that the value exists, not that it is nonzero, so an in-place run that changed 0 bytes
  // is still reported.
  if (report.WrittenInPlace)
    text << "\nwritten in place: " << *report.WrittenInPlace << " changed bytes; the rest of the file was not written";
  const std::string sps = SpsCountsText(report);
  if (counts.Video.SequenceHeaders)
    text << "\n" << VideoPidsText(report) << ": " << SequenceHeadersText(counts.Video);
  // Sequence headers and parameter sets may each get a line. The aspect reason replaces them only
  // when neither was found.
  if (!sps.empty())
    text << "\n" << sps;
  else if (!counts.Video.SequenceHeaders && !AspectReason(report).empty())
    text << "\n" << AspectReason(report);
  // What AC3PES relabels: PES packets whose payloads should open with the AC-3 sync word.
  const std::optional<TChannelRecord> applied = AppliedEntry(report);
  // The optional is tested before it is read, and the line is left out when no payload was
  // checked, as there would be no count to give.
  if (applied && (applied->PatchFlags & kPatchAc3Pes) && counts.Audio.PayloadChecked)
    text << "\naudio PID " << PidText(report.Channel.APID) << ": " << Ac3PayloadsText(counts.Audio);
  for (const std::string& line : FieldPairsText(counts.Pairs)) text << "\n" << line;
  if (!report.Clicks.empty()) text << "\n" << ClicksText(report);
  text << "\n" << Counted(report.MessageCount, "registration message", "registration messages")
       << (report.MessageCount ? ":" : "");
  // Each request is a sign and a decimal PID: adding and then removing PID 256 reads " +256 -256".
  for (const RegistrationMessage& message : report.Messages)
    text << ' ' << (message.Add ? '+' : '-') << message.Pid;
  // The list may hold fewer messages than were counted: 40 counted with 32 kept ends in "(the
  // first 32)".
  if (report.MessageCount > report.Messages.size()) text << " (the first " << report.Messages.size() << ")";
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
  for (const std::string& warning : StreamWarnings(report)) text << "warning: " << warning << "\n";
  // The same reason as in the JSON summary, placed last so that a run without effect ends with its
  // cause.
  const std::string nothing = NothingChangedReason(report);
  if (!nothing.empty()) text << "nothing changed: " << nothing << "\n";
  return text.str();
}

}  // namespace ambrelt::host
