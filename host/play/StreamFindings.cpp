// The applied entry held against the PMT and the packets the plug-in was given.
#include "host/play/StreamFindings.h"

#include "host/entries/RecordingWarnings.h"
#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

StreamEvidence Evidence(const PlayReport& report, uint16_t pid, const StreamSightings& seen) {
  return {ListedStream(report.Tables.Psi, report.Channel.SID, pid), seen.Packets ? &seen : nullptr};
}

std::string NoSequenceHeaderReason(const PlayReport& report, const TChannelRecord& entry) {
  const StreamEvidence video = Evidence(report, report.Channel.VPID, report.Counts.Video);
  const std::string packets = "the " + std::to_string(report.Counts.Video.Packets) + " packets of VPID " +
                              PidText(report.Channel.VPID) + " hold no MPEG-2 sequence header";
  if (!video.Listed)
    return packets + ": the video is another codec (H.264, HEVC), which 16:9 and 4:3 do not reach, or MPEG-2 cut "
                     "between two sequence headers (no PMT was read to tell which)";
  const std::string listed = "the PMT lists " + video.Listed->Codec + " (stream type " +
                             Hex8(video.Listed->StreamType) + ")";
  if (video.Listed->IsMpegVideo)
    return packets + ", though " + listed + ": this part of the recording holds none (a clip cut between two of "
                     "them), so " + KeywordsText(entry.PatchFlags & kPatchAspectMask) + " had nothing to edit";
  return packets + ": " + listed + ", which 16:9 and 4:3 do not reach";
}

}  // namespace

std::optional<TChannelRecord> AppliedEntry(const PlayReport& report) {
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return std::nullopt;
  return e.Loaded.Entries[*e.Tune.Active].Record;
}

std::string AspectReason(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  const StreamSightings& video = report.Counts.Video;
  if (!entry || !(entry->PatchFlags & kPatchAspectMask) || video.Packets == 0) return {};
  if (video.SequenceHeaders == 0) return NoSequenceHeaderReason(report, *entry);
  if (video.SequenceHeadersReachable == 0)
    return "VPID " + PidText(report.Channel.VPID) + ": " + SequenceHeadersText(video);
  // The plug-in writes 3 when 16:9 is set, else 2, as the keywords say.
  const uint8_t asked = (entry->PatchFlags & kPatchAspect16x9) ? kAspectCode16x9 : kAspectCode4x3;
  const uint64_t reachable = video.SequenceHeadersReachable;
  if (video.ReachableAspects[asked] != reachable) return {};
  std::string text = "already " + AspectName(asked) + ": " + std::to_string(reachable) + " of " +
                     std::to_string(reachable) + " sequence header" + (reachable == 1 ? "" : "s") + " said so before";
  if (reachable < video.SequenceHeaders) text += " (" + SequenceHeadersText(video) + ")";
  return text;
}

std::vector<std::string> StreamWarnings(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  if (!entry) return {};
  std::vector<std::string> warnings;
  // The run watched the tuned channel's APID; an entry may name another, of which only the PMT tells.
  const StreamSightings none;
  const StreamSightings& audio = entry->APID == report.Channel.APID ? report.Counts.Audio : none;
  const std::string ac3 = Ac3PesWarning(*entry, Evidence(report, entry->APID, audio));
  if (!ac3.empty()) warnings.push_back(ac3);
  return warnings;
}

}  // namespace ambrelt::host
