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
    return packets + " and no H.264 or HEVC sequence parameter set at a video PES start: no sequence header or parameter "
                     "set lies where the plug-in looks (no PMT was read to tell the codec)";
  const std::string listed = "the PMT lists " + video.Listed->Codec + " (stream type " +
                             Hex8(video.Listed->StreamType) + ")";
  if (video.Listed->IsMpegVideo)
    return packets + ", though " + listed + ": this part of the recording holds none (a clip cut between two of "
                     "them), so " + KeywordsText(entry.PatchFlags & kPatchAspectMask) + " had nothing to edit";
  return packets + " and no H.264 or HEVC sequence parameter set at a video PES start: " + listed +
         ", which 16:9 and 4:3 do not reach";
}

// The wanted-aspect index of the applied entry's keyword; none without one.
std::optional<size_t> WantedOf(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  if (!entry || !(entry->PatchFlags & kPatchAspectMask)) return std::nullopt;
  return WantedIndex((entry->PatchFlags & kPatchAspect16x9) != 0);
}

const char* WantedName(size_t wanted) { return wanted == WantedIndex(true) ? "16:9" : "4:3"; }

constexpr video::VideoCodec kVideoCodecs[] = {video::VideoCodec::kH264, video::VideoCodec::kHevc};

uint64_t FateCount(const SpsSightings& s, video::VideoCodec codec, size_t wanted, SpsFate fate) {
  return s.Fates[CodecIndex(codec)][wanted][static_cast<size_t>(fate)];
}

// "for 16:9: 3 set, 0 already, 2 could not: 2 no VUI (...)".
std::string FatesText(const SpsSightings& s, video::VideoCodec codec, size_t wanted) {
  const uint64_t set = FateCount(s, codec, wanted, SpsFate::kSet);
  const uint64_t already = FateCount(s, codec, wanted, SpsFate::kAlready);
  std::string reasons;
  uint64_t couldNot = 0;
  for (size_t f = static_cast<size_t>(SpsFate::kAlready) + 1; f < kSpsFates; ++f) {
    const uint64_t n = FateCount(s, codec, wanted, static_cast<SpsFate>(f));
    if (!n) continue;
    couldNot += n;
    reasons += (reasons.empty() ? ": " : ", ") + std::to_string(n) + " " + FateText(static_cast<SpsFate>(f));
  }
  return std::string("for ") + WantedName(wanted) + " the plug-in set " + std::to_string(set) + ", " +
         std::to_string(already) + " had it already, " + std::to_string(couldNot) + " could not change" + reasons;
}

}  // namespace

std::string SpsCountsText(const PlayReport& report) {
  const SpsSightings& s = report.Counts.Video.Sps;
  const std::optional<size_t> wanted = WantedOf(report);
  std::string text;
  for (video::VideoCodec codec : kVideoCodecs) {
    const uint64_t seen = s.Seen[CodecIndex(codec)];
    if (!seen) continue;
    if (!text.empty()) text += "\n";
    text += "video PID " + PidText(report.Channel.VPID) + ": " + std::to_string(seen) + " " + CodecName(codec) +
            " sequence parameter set" + (seen == 1 ? "" : "s") + " at video PES starts";
    text += wanted ? "; " + FatesText(s, codec, *wanted) : std::string("; no 16:9 or 4:3 asked");
  }
  return text;
}

nlohmann::json SpsCountsJson(const PlayReport& report) {
  const SpsSightings& s = report.Counts.Video.Sps;
  const std::optional<size_t> wanted = WantedOf(report);
  nlohmann::json all = nlohmann::json::object();
  for (video::VideoCodec codec : kVideoCodecs) {
    const uint64_t seen = s.Seen[CodecIndex(codec)];
    if (!seen) continue;
    nlohmann::json counts = {{"seen", seen}, {"wanted", wanted ? nlohmann::json(WantedName(*wanted)) : nullptr}};
    nlohmann::json couldNot = nlohmann::json::object();
    for (size_t f = 0; f < kSpsFates; ++f) {
      const uint64_t n = wanted ? FateCount(s, codec, *wanted, static_cast<SpsFate>(f)) : 0;
      if (f <= static_cast<size_t>(SpsFate::kAlready))
        counts[FateKey(static_cast<SpsFate>(f))] = n;
      else
        couldNot[FateKey(static_cast<SpsFate>(f))] = n;
    }
    counts["could_not"] = std::move(couldNot);
    all[CodecKey(codec)] = std::move(counts);
  }
  return all;
}

std::optional<TChannelRecord> AppliedEntry(const PlayReport& report) {
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return std::nullopt;
  return e.Loaded.Entries[*e.Tune.Active].Record;
}

std::string AspectReason(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  const StreamSightings& video = report.Counts.Video;
  if (!entry || !(entry->PatchFlags & kPatchAspectMask) || video.Packets == 0) return {};
  if (video.SequenceHeaders == 0) {
    const SpsSightings& sps = video.Sps;
    if (sps.Seen[0] + sps.Seen[1] == 0) return NoSequenceHeaderReason(report, *entry);
    const size_t wanted = *WantedOf(report);
    for (video::VideoCodec codec : kVideoCodecs)
      if (FateCount(sps, codec, wanted, SpsFate::kSet)) return {};
    return SpsCountsText(report);
  }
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
