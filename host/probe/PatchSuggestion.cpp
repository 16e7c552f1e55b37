// Writing the suggested section: decimal values (the patch file's reader
// allows no comment after a value), hex and notes on comment lines.
#include "host/probe/PatchSuggestion.h"

#include "host/text/Utf8.h"
#include "host/text/Words.h"
#include "video/VideoPayload.h"
#include "host/tuning/PictureEvidence.h"

namespace ambrelt::host {

namespace {

const ElementaryStream* FirstVideo(const Programme& programme) {
  for (const ElementaryStream& stream : programme.Streams)
    if (stream.IsVideo) return &stream;
  return nullptr;
}

// The audio an entry should name: the first carrying AC-3 under an
// MPEG-audio id (what AC3PES is for), else the first that is AC-3, else the
// first audio, as tuning picks it.
const ElementaryStream* ChosenAudio(const ProbeReport& report, const Programme& programme) {
  const ElementaryStream* firstAc3 = nullptr;
  const ElementaryStream* first = nullptr;
  for (const ElementaryStream& stream : programme.Streams) {
    if (!stream.IsAudio && !report.Seen.count(stream.Pid)) continue;
    const StreamSightings& seen = SeenOn(report, stream.Pid);
    if (Ac3UnderMpegAudioId(seen)) return &stream;
    if (!firstAc3 && !stream.IsVideo && LooksAc3(stream, seen)) firstAc3 = &stream;
    if (!first && stream.IsAudio) first = &stream;
  }
  return firstAc3 ? firstAc3 : first;
}

// The section as comments, after lines that say why and how to use it: its
// header and keys behind a bare ';', its notes as they were.
std::string NoKeywordNeeded(const std::string& section) {
  std::string text =
      "; nothing probe saw needs a keyword, and an entry without PatchType\n"
      "; patches nothing, so this section is a comment. To use it, run probe\n"
      "; again with --add and the keywords (16:9, 4:3, AC3PES, SCRAMBLEDFLAG).\n";
  size_t from = 0;
  while (from < section.size()) {
    const size_t end = section.find('\n', from);
    const std::string line = section.substr(from, end - from);
    text += (line.rfind(";", 0) == 0 ? line : ";" + line) + "\n";
    from = end == std::string::npos ? section.size() : end + 1;
  }
  return text;
}

// What the section's comment says of a keyword that would fix what probe saw.
std::string KeywordAdvice(const std::string& keyword, uint8_t patchFlags) {
  const uint8_t flag = keyword == "16:9" ? kPatchAspect16x9 : kPatchAspect4x3;
  // 16:9 wins when both are set, as in the plug-in.
  const bool inForce = (patchFlags & flag) && (flag == kPatchAspect16x9 || !(patchFlags & kPatchAspect16x9));
  if (inForce) return keyword + " in PatchType has it shown as " + keyword;
  return "add " + keyword + " to PatchType to have it shown as " + keyword;
}

void Line(std::string& text, const std::string& key, long long value) {
  text += key + "=" + std::to_string(value) + "\n";
}

}  // namespace

PatchSuggestion SuggestSection(const ProbeReport& report, const Programme& programme, const SectionTuning& tuning,
                               const std::string& sectionName) {
  PatchSuggestion s;
  TChannelRecord& c = s.Channel;
  // The loader's defaults for what stays a comment.
  c.TunerType = tuning.TunerType;
  c.Frequency = tuning.Frequency.value_or(0);
  c.Symbolrate = tuning.Symbolrate.value_or(22000);
  c.Polarity = tuning.Polarity.value_or(0);
  c.StreamID = report.Psi.StreamId;
  c.SID = programme.Sid;
  c.PMTPID = programme.PmtPid;
  c.PCRPID = programme.PcrPid;
  c.FEC = 0;
  c.LNB = 10600;
  c.LNBSelection = 1;
  const ElementaryStream* video = FirstVideo(programme);
  const ElementaryStream* audio = ChosenAudio(report, programme);
  if (video) c.VPID = video->Pid;
  if (audio) {
    c.APID = audio->Pid;
    c.AC3 = LooksAc3(*audio, SeenOn(report, audio->Pid)) ? kAc3IsAc3 : 0;
    if (Ac3UnderMpegAudioId(SeenOn(report, audio->Pid))) {
      s.PatchType = "AC3PES";
      c.PatchFlags = kPatchAc3Pes;
    }
  }
  const StreamSightings* videoSeen = video ? &SeenOn(report, video->Pid) : nullptr;
  if (videoSeen && videoSeen->FirstSequenceHeader) s.AspectSeen = AspectSeenText(*videoSeen);
  // The broadcaster's own word on the picture: where it contradicts the
  // video's headers, the keyword it asks for goes into the section.
  bool guideDecides = false;
  const std::optional<PictureShape> seenShape = videoSeen ? ShapeOfVideo(*videoSeen) : std::nullopt;
  const std::optional<PictureEvidence> says = BroadcastSays(programme, videoSeen);
  if (says && seenShape) {
    const PictureShape shape = seenShape.value();
    const std::string headers = std::string("the video's ") + VideoHeadersName(*videoSeen) + " say " +
                                PictureShapeName(shape);
    if (IsWide(says->Shape) == IsWide(shape)) {
      s.GuideSays = says->Text + ", and " + headers + ": they agree";
    } else {
      guideDecides = true;
      const bool wide = IsWide(says->Shape);
      s.GuideSays = says->Text + ", but " + headers + ": PatchType has " + (wide ? "16:9" : "4:3") +
                    ", so that the picture is shown as the broadcaster describes it";
      s.PatchType += std::string(s.PatchType.empty() ? "" : ",") + (wide ? "16:9" : "4:3");
      c.PatchFlags |= wide ? kPatchAspect16x9 : kPatchAspect4x3;
    }
  } else if (says) {
    s.GuideSays = says->Text + "; the video's headers were not seen to say, so nothing is held against it";
  }
  // The user's keywords: an aspect among them is the one wanted.
  if (tuning.Added & kPatchAspectMask) c.PatchFlags &= static_cast<uint8_t>(~kPatchAspectMask);
  c.PatchFlags |= tuning.Added;
  s.PatchType = KeywordsText(c.PatchFlags);

  std::string& t = s.Text;
  t += "[" + sectionName + "]\n";
  t += "; service id " + Hex16(programme.Sid);
  if (!programme.ServiceName.empty()) t += ", \"" + PrintableText(programme.ServiceName) + "\"";
  t += "; in hex: PMTPID " + Hex16(c.PMTPID) + ", VPID " + Hex16(c.VPID) + ", APID " + Hex16(c.APID) + ", PCRPID " +
       Hex16(c.PCRPID) + "\n";
  Line(t, "TunerType", c.TunerType);
  if (tuning.Frequency)
    Line(t, "Frequency", c.Frequency);
  else
    t += "; Frequency=?  fill in the channel's tuning frequency in " + FrequencyUnit(c.TunerType) +
         ": a recording does not carry it\n";
  if (c.TunerType == kDvbS) {
    if (tuning.Symbolrate)
      Line(t, "Symbolrate", c.Symbolrate);
    else
      t += "; Symbolrate=?  fill in the transponder's symbol rate (22000 applies while this is a comment)\n";
    if (tuning.Polarity)
      t += "Polarity=" + PolarityName(c.Polarity) + "\n";
    else
      t += "; Polarity=?  fill in h or v, in lower case (h applies while this is a comment)\n";
  }
  Line(t, "StreamID", c.StreamID);
  Line(t, "SID", c.SID);
  Line(t, "PMTPID", c.PMTPID);
  Line(t, "VPID", c.VPID);
  Line(t, "APID", c.APID);
  Line(t, "AC3", c.AC3);
  Line(t, "PCRPID", c.PCRPID);
  if (c.PatchFlags & kPatchAc3Pes)
    t += "; the audio on APID is AC-3 under an MPEG-audio stream id: AC3PES relabels it as private stream 1\n";
  if (!s.GuideSays.empty()) t += "; " + s.GuideSays + "\n";
  if (!s.PatchType.empty()) t += "PatchType=" + s.PatchType + "\n";
  const std::optional<SpsSuggestion> sps =
      video && !video->IsMpegVideo ? SuggestFromSps(videoSeen->Sps) : std::nullopt;
  if (guideDecides) {
    // The keyword is in the section already; what keeps it from some pictures still counts.
    if (sps && !sps->CannotWhy.empty()) t += "; but " + sps->CannotWhy + "\n";
    if (videoSeen->FirstSequenceHeader && videoSeen->SequenceHeadersReachable < videoSeen->SequenceHeaders)
      t += "; but " + SequenceHeadersText(*videoSeen) + "\n";
  } else if (sps && !sps->Keyword.empty()) {
    t += "; the video's sequence parameter sets say " + sps->Shape + ": " + KeywordAdvice(sps->Keyword, c.PatchFlags) +
         "\n";
    if (!sps->CannotWhy.empty()) t += "; but " + sps->CannotWhy + "\n";
  } else if (sps && !sps->CannotWhy.empty()) {
    // No keyword to suggest: the reason stands on its own line, with what it is about.
    t += "; the video's sequence parameter sets say " + sps->Shape + ", and no keyword can change any of them in "
         "place: " + sps->CannotWhy + "\n";
    if (!sps->OfflineFix.empty()) t += "; " + sps->OfflineFix + "\n";
  } else if (video && !video->IsMpegVideo) {
    t += "; the video is " + video->Codec + ", and probe saw no sequence parameter set at a video PES start: 16:9 "
         "and 4:3 reach none; VPID is still needed, as the viewer reports it and the channel matches by it\n";
  }
  if (!s.AspectSeen.empty() && !guideDecides) {
    const bool wide = videoSeen->FirstSequenceHeader->AspectCode == video::kAspectCode16x9;
    t += "; the video's sequence headers say " + s.AspectSeen + ": " + KeywordAdvice(wide ? "4:3" : "16:9", c.PatchFlags) +
         "\n";
    if (videoSeen->SequenceHeadersReachable < videoSeen->SequenceHeaders)
      t += "; but " + SequenceHeadersText(*videoSeen) + "\n";
  }
  // An entry without a keyword patches nothing, and lint says so: such a
  // section stays a comment until a keyword is chosen.
  if (s.PatchType.empty()) t = NoKeywordNeeded(t);
  return s;
}

}  // namespace ambrelt::host
