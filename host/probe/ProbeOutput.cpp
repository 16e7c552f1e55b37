// Probe's words and JSON from one report.
#include "host/probe/ProbeOutput.h"

#include "host/os/HostError.h"
#include "host/text/Utf8.h"
#include "host/text/Words.h"
#include "host/tuning/SightingsJson.h"
#include "host/tuning/PictureEvidence.h"
#include "host/tuning/TrackCodec.h"

namespace ambrelt::host {

namespace {

// Ids come out in the container's order, joined by ", " with no separator before the first. A
// stream that showed no PES start gives an empty string, which SightingsText tests for before it
// writes "with stream id".
std::string StreamIdsText(const StreamSightings& seen) {
  std::string text;
  for (uint8_t id : seen.StreamIds) text.append(text.empty() ? "" : ", ").append(Hex8(id));
  return text;
}

// Counted holds only the PIDs of Seen and Unlisted. Another PID gets the static zero record, so
// the caller can read the result without a check; otherwise the reference points into report and
// lives no longer than it.
const PidPackets& CountedOn(const ProbeReport& report, uint16_t pid) {
  static const PidPackets kNone;
  const auto found = report.Counted.find(pid);
  return found == report.Counted.end() ? kNone : found->second;
}

// "N packets": every one from packet 0, the scrambled among them, and from
// where the rest was counted when the PMT came after the first.
std::string PacketsText(const ProbeReport& report, uint16_t pid, const StreamSightings& seen) {
  const PidPackets& counted = CountedOn(report, pid);
  // Zero packets means absence only if the watch reached the end of the input. If it stopped
  // earlier, the text gives the number of bytes watched, so the reader does not take the PID for
  // dead.
  if (counted.Packets == 0)
    return report.WholeStream ? "no packets in the recording"
                              : "not scanned: no packet in the first " + std::to_string(report.Scanned) +
                                    " bytes, where probe stopped";
  std::string text = std::to_string(counted.Packets) + " packets";
  if (counted.Scrambled) text += " (" + std::to_string(counted.Scrambled) + " scrambled)";
  // The packet count starts at packet 0 but the sightings start later, so a lower seen.Packets
  // means the two cover different ranges. With 500 packets, 480 of them sighted, CountedFrom 1200
  // and ListedAtPacket 3000, the text is "500 packets; from packet 1200 on, its first PES start
  // (480 packets):". The closing colon matters: SightingsText looks for it to choose how to go on.
  if (seen.Packets < counted.Packets)
    text += "; from packet " + std::to_string(counted.CountedFrom) + " on, " +
            (counted.CountedFrom < counted.ListedAtPacket ? "its first PES start" : "where its PMT came") + " (" +
            std::to_string(seen.Packets) + " packets):";
  return text;
}

// Builds one stream's description for ProbeText. Line breaks inside it are followed by six spaces
// to line up under the stream, and ProbeText later turns each of these lines into a comment of its
// own.
std::string SightingsText(const ProbeReport& report, const ElementaryStream& stream, const StreamSightings& seen) {
  std::string text = PacketsText(report, stream.Pid, seen);
  if (seen.Packets == 0) return text;
  // After the colon that PacketsText leaves when the ranges differ, a space is enough; after a
  // plain packet count a comma is needed.
  text += (text.back() == ':' ? " " : ", ") + std::to_string(seen.PesStarts) + " PES starts";
  if (!seen.StreamIds.empty()) text += " with stream id " + StreamIdsText(seen);
  const std::string scrambled = ScrambledText(seen, stream.IsVideo ? "video" : "stream");
  // Scrambling is given as the reason only when the video showed neither a sequence header nor a
  // parameter set. This must come before the "none seen" branches below, or they would report a
  // missing header without saying why.
  if (stream.IsVideo && !seen.FirstSequenceHeader && !seen.Sps.First && !scrambled.empty()) {
    text += "; " + scrambled;
  } else if (seen.FirstSequenceHeader) {
    // A sequence header that was seen decides the wording before the stream's type is asked about,
    // so the tests on IsMpegVideo and IsVideo below apply only to streams without one.
    const SequenceHeader& h = *seen.FirstSequenceHeader;
    text += "; first sequence header " + std::to_string(h.Width) + "x" + std::to_string(h.Height) + ", aspect " +
            AspectSeenText(seen) + ", " + FrameRateName(h.FrameRateCode) + " frames/s\n      " +
            SequenceHeadersText(seen);
  } else if (stream.IsMpegVideo) {
    text += "; no sequence header seen";
  } else if (const std::optional<SpsSuggestion> sps = stream.IsVideo ? SuggestFromSps(seen.Sps) : std::nullopt) {
    // Reached for video that is not MPEG video, once SuggestFromSps has something to say. When it
    // returns nothing, control falls to the next branch, which reports that no parameter set was
    // seen.
    text += "; first sequence parameter set " + sps->Shape;
    if (!sps->CannotWhy.empty()) text += "\n      " + sps->CannotWhy;
  } else if (stream.IsVideo) {
    text += "; no H.264 or HEVC sequence parameter set seen at a video PES start: 16:9 and 4:3 do not reach it";
  }
  if (const std::string afd = AfdText(seen); !afd.empty()) text += "\n      " + afd;
  // A stream the PMT does not call audio is included too if its payloads looked like AC-3, since
  // ChosenAudio may pick such a stream for APID. With no payload checked there is nothing to
  // count, and the line is left out.
  if ((stream.IsAudio || seen.Ac3Payloads > 0) && seen.PayloadChecked) text += "; " + Ac3PayloadsText(seen);
  const TrackCodec codec = CodecOf(stream, &seen);
  if (!codec.Note.empty()) text += "\n      " + codec.Name + ": " + codec.Note;
  if (Ac3UnderMpegAudioId(seen)) text += "\n      AC-3 carried under an MPEG-audio stream id: AC3PES relabels it";
  return text;
}

// Without a sid every programme is chosen. ProbeText and ProbeJson use this only to decide which
// programmes get a section; they describe the others all the same.
bool Chosen(const Programme& programme, std::optional<uint16_t> sid) { return !sid || programme.Sid == *sid; }

std::string ScannedText(const ProbeReport& report) {
  const std::string packets = std::to_string(report.ScannedPackets) + " packets from packet 0";
  if (report.WholeStream) return std::to_string(report.Scanned) + " bytes scanned (the whole stream, " + packets + ")";
  return std::to_string(report.Scanned) + " bytes scanned (the start of the stream, " + packets +
         "; every count below is of these, play reads them all)";
}

// The packets here are those from the PID's first PES start on, because ProbeStream opens an
// Unlisted entry only there. Starting from array() makes an empty result [] and not null.
nlohmann::json UnlistedJson(const ProbeReport& report) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [pid, seen] : report.Unlisted)
    list.push_back({{"pid", pid}, {"packets", seen.Packets}, {"pes_starts", seen.PesStarts},
                    {"stream_ids", seen.StreamIds}});
  return list;
}

}  // namespace

// ProbeText and ProbeJson do not report an unknown sid: they would just write no section. A caller
// who wants an error for it has to call this.
void CheckProgrammeExists(const ProbeReport& report, std::optional<uint16_t> sid, const std::string& name) {
  if (!sid) return;
  for (const Programme& programme : report.Psi.Programmes)
    if (programme.Sid == *sid) return;
  throw HostError(name + ": the PAT has no programme with service id " + std::to_string(*sid));
}

// Works in two passes: the whole description is gathered in about as plain lines, then each line
// is made a comment, and the sections follow as SuggestSection wrote them. sid limits the
// sections, not the description.
std::string ProbeText(const ProbeReport& report, const std::string& name, std::optional<uint16_t> sid,
                      const SectionTuning& tuning) {
  // The file's name and the broadcast's text go into comment lines: shown so that none can end its line.
  std::string about = PrintableText(name) + ": transport stream id " + PidText(report.Psi.StreamId) + ", " +
                      Counted(report.Psi.Programmes.size(), "programme", "programmes") + ", " + ScannedText(report) + "\n";
  about += "tuner type " + TunerTypeName(tuning.TunerType) + (tuning.TunerGiven ? "" : " assumed (--tuner names another)") +
           "; Frequency " +
           (tuning.Frequency ? std::to_string(*tuning.Frequency) + " in " + FrequencyUnitName(tuning.TunerType)
                             : "in " + FrequencyUnit(tuning.TunerType)) +
           "\n";
  for (const Programme& programme : report.Psi.Programmes) {
    about += "\nprogramme SID " + PidText(programme.Sid);
    if (!programme.ServiceName.empty()) about += " \"" + PrintableText(programme.ServiceName) + "\"";
    if (!programme.ProviderName.empty()) about += " from \"" + PrintableText(programme.ProviderName) + "\"";
    about += "\n  PMT PID " + PidText(programme.PmtPid);
    // Without a PMT there is no PCR PID or stream list to show, so the entry ends here. The
    // section loop below skips the same programme.
    if (!programme.PmtSeen) {
      about += ": no PMT seen\n";
      continue;
    }
    about += ", PCR PID " + PidText(programme.PcrPid) + "\n";
    if (programme.Guide) about += "  " + GuideText(*programme.Guide) + "\n";
    for (const ElementaryStream& stream : programme.Streams) {
      about += "  PID " + PidText(stream.Pid) + ": stream type " + Hex8(stream.StreamType) + ", " +
               CodecOf(stream, &SeenOn(report, stream.Pid)).Name;
      if (!stream.Language.empty()) about += " [" + PrintableText(stream.Language) + "]";
      about += "\n      " + SightingsText(report, stream, SeenOn(report, stream.Pid)) + "\n";
    }
  }
  for (const auto& [pid, seen] : report.Unlisted)
    about += "\nPID " + PidText(pid) + ": in no PMT, yet " + std::to_string(seen.PesStarts) +
             " PES starts with stream id " + StreamIdsText(seen) + " (a viewer tunes only to what a PMT lists)\n";
  // FollowedSid can be read without a test here: ProbeStream fills ChannelChanges only when
  // FollowedSid is set.
  if (!report.ChannelChanges.empty()) {
    about += "\nthe recording changes the channel of service " + std::to_string(*report.FollowedSid) +
             " (play tunes again there, as a viewer does; these are the packet numbers --at takes):\n";
    for (const ChannelChange& change : report.ChannelChanges)
      about += "  packet " + std::to_string(change.Packet) + ": " + change.Why + "; now StreamID " +
               std::to_string(change.Channel.StreamID) + ", SID " + PidText(change.Channel.SID) + ", PMTPID " +
               PidText(change.Channel.PMTPID) + ", VPID " + PidText(change.Channel.VPID) + ", APID " +
               PidText(change.Channel.APID) + "\n";
  }
  // Everything but the sections is a comment, so the output is a patch file as it stands.
  std::string text;
  size_t from = 0;
  // Relies on about ending in '\n', as each finished line put into it does. Otherwise find would
  // return npos, end + 1 would wrap to 0 and the loop would start again from the top. "a\n\nb\n"
  // becomes "; a", ";" and "; b".
  while (from < about.size()) {
    const size_t end = about.find('\n', from);
    const std::string line = about.substr(from, end - from);
    text += line.empty() ? ";\n" : "; " + line + "\n";
    from = end + 1;
  }
  // Counts the sections written, not the programmes, so the names have no gaps: of three
  // programmes whose second has no PMT, the first becomes Channel0 and the third Channel1.
  int section = 0;
  for (const Programme& programme : report.Psi.Programmes) {
    if (!Chosen(programme, sid) || !programme.PmtSeen) continue;
    text += "\n" + SuggestSection(report, programme, tuning, "Channel" + std::to_string(section++)).Text;
  }
  return text;
}

nlohmann::json ProbeJson(const ProbeReport& report, const std::string& name, std::optional<uint16_t> sid,
                         const SectionTuning& tuning) {
  nlohmann::json programmes = nlohmann::json::array();
  int section = 0;
  for (const Programme& programme : report.Psi.Programmes) {
    nlohmann::json streams = nlohmann::json::array();
    for (const ElementaryStream& stream : programme.Streams) {
      const StreamSightings& seen = SeenOn(report, stream.Pid);
      // Stays null when no sequence header was seen, so the key is present for every stream.
      nlohmann::json header = nullptr;
      if (seen.FirstSequenceHeader) {
        const SequenceHeader& h = *seen.FirstSequenceHeader;
        header = {{"width", h.Width}, {"height", h.Height}, {"aspect", AspectSeenText(seen)},
                  {"frame_rate", FrameRateName(h.FrameRateCode)}};
      }
      nlohmann::json entry = {{"pid", stream.Pid},         {"stream_type", stream.StreamType},
                              {"codec", CodecOf(stream, &seen).Name}, {"language", stream.Language},
                              {"stream_ids", seen.StreamIds}, {"ac3_under_mpeg_audio_id", Ac3UnderMpegAudioId(seen)},
                              {"sequence_header", header}};
      AddSightingCounts(entry, seen);
      const PidPackets& counted = CountedOn(report, stream.Pid);
      // Every packet from packet 0; the counts above from where the PMT listed the PID.
      entry["packets_from_start"] = counted.Packets;
      entry["scrambled_packets_from_start"] = counted.Scrambled;
      // Lower than listed_at_packet when the PID's first PES start came before its PMT and both
      // agreed on whether it is video. If they disagreed, the early sightings were dropped and the
      // two numbers are equal.
      entry["counted_from_packet"] = counted.CountedFrom;
      entry["listed_at_packet"] = counted.ListedAtPacket;
      entry["codec_note"] = CodecOf(stream, &seen).Note;
      nlohmann::json afd = nlohmann::json::object();
      // Only codes that occurred get a key, the index written in decimal, so a stream without any
      // has an empty object.
      for (size_t code = 0; code < seen.AfdCodes.size(); ++code)
        if (seen.AfdCodes[code]) afd[std::to_string(code)] = seen.AfdCodes[code];
      entry["active_format_codes"] = std::move(afd);
      entry["sequence_parameter_set"] = nullptr;
      if (seen.Sps.First) {
        const SpsShape& f = *seen.Sps.First;
        // A DisplayAspect of 0 marks a shape whose sample aspect is not usable, so sample_aspect
        // is null then, while display_aspect still shows the 0. Both arms are wrapped in json
        // because the conditional needs one common type.
        entry["sequence_parameter_set"] = {{"codec", CodecKey(f.Codec)}, {"width", f.Width}, {"height", f.Height},
                                           {"sample_aspect", DisplayAspect(f) == 0 ? nlohmann::json(nullptr)
                                               : nlohmann::json(std::to_string(f.Sample.Width) + ":" + std::to_string(f.Sample.Height))},
                                           {"display_aspect", DisplayAspect(f)}};
      }
      streams.push_back(std::move(entry));
    }
    nlohmann::json entry = {{"sid", programme.Sid},           {"service_name", programme.ServiceName},
                            {"provider_name", programme.ProviderName}, {"pmt_pid", programme.PmtPid},
                            {"pmt_seen", programme.PmtSeen},  {"pcr_pid", programme.PcrPid},
                            {"streams", streams},             {"section", nullptr}};
    entry["guide"] = nullptr;
    // Of StreamContent only the low four bits are written: 0x15 would come out as 5.
    if (programme.Guide)
      entry["guide"] = {{"stream_content", programme.Guide->StreamContent & 0x0F},
                        {"component_type", programme.Guide->ComponentType},
                        {"aspect", PictureShapeName(programme.Guide->Shape)}};
    // The same test as in ProbeText, with section raised only when it passes, so both outputs give
    // a programme the same Channel name. The others keep the null section set above.
    if (Chosen(programme, sid) && programme.PmtSeen) {
      const PatchSuggestion s = SuggestSection(report, programme, tuning, "Channel" + std::to_string(section++));
      entry["section"] = {{"text", s.Text},
                          {"patch_type", s.PatchType},
                          {"aspect_seen", s.AspectSeen},
                          {"guide_says", s.GuideSays},
                          {"channel", ChannelJson(s.Channel)}};
    }
    programmes.push_back(entry);
  }
  nlohmann::json changes = nlohmann::json::array();
  for (const ChannelChange& change : report.ChannelChanges)
    changes.push_back({{"packet", change.Packet}, {"why", change.Why}, {"channel", ChannelJson(change.Channel)}});
  // The scanned figures cover only the watched start of the input, while channel_changes come from
  // all of it, so a change may have a packet number beyond scanned_packets. followed_sid is null
  // when no service was asked for and no PMT was seen.
  return {{"input", name},
          {"channel_changes", changes},
          {"followed_sid", report.FollowedSid ? nlohmann::json(*report.FollowedSid) : nlohmann::json(nullptr)},
          {"stream_id", report.Psi.StreamId},
          {"sdt_seen", report.Psi.SdtSeen},
          {"scanned_bytes", report.Scanned},
          {"scanned_packets", report.ScannedPackets},
          {"whole_stream", report.WholeStream},
          {"programmes", programmes},
          {"unlisted_pids", UnlistedJson(report)}};
}

}  // namespace ambrelt::host
