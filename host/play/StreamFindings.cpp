// The applied entry held against the PMT and the packets the plug-in was given.
#include "host/play/StreamFindings.h"

#include <numeric>

#include "host/entries/RecordingWarnings.h"
#include "host/text/Words.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

StreamEvidence Evidence(const PlayReport& report, uint16_t pid, const StreamSightings& seen) {
  // A PID without packets is passed on as a null pointer, not as counts of zero. Otherwise the
  // evidence holds the address of seen, so seen must live as long as the evidence is used.
  return {ListedStream(report.Tables.Psi, report.Channel.SID, pid), seen.Packets ? &seen : nullptr};
}

std::string NoSequenceHeaderReason(const PlayReport& report, const TChannelRecord& entry) {
  const StreamEvidence video = Evidence(report, report.Channel.VPID, report.Counts.Video);
  // Scrambling is ruled out first: a scrambled payload hides any header, so the codec texts below
  // would blame the wrong cause.
  const std::string scrambled = ScrambledVideoWarning(entry, video);
  if (!scrambled.empty()) return scrambled;
  const std::string packets = "the " + std::to_string(report.Counts.Video.Packets) + " packets of VPID " +
                              PidText(report.Channel.VPID) + " hold no MPEG-2 sequence header";
  // Must come before the uses of video.Listed below, which dereference it. Without a listed stream
  // the codec is unknown, so the text names both kinds of header that were looked for.
  if (!video.Listed)
    return packets + " and no H.264 or HEVC sequence parameter set at a video PES start: no sequence header or parameter "
                     "set lies where the plug-in looks (no PMT was read to tell the codec)";
  const std::string listed = "the PMT lists " + video.Listed->Codec + " (stream type " +
                             Hex8(video.Listed->StreamType) + ")";
  // The codec is one the keywords can edit, so the cause is this stretch of the recording. For
  // another codec the last return blames the codec itself.
  if (video.Listed->IsMpegVideo)
    return packets + ", though " + listed + ": this part of the recording holds none (a clip cut between two of "
                     "them), so " + KeywordsText(entry.PatchFlags & kPatchAspectMask) + " had nothing to edit";
  return packets + " and no H.264 or HEVC sequence parameter set at a video PES start: " + listed +
         ", which 16:9 and 4:3 do not reach";
}

// The wanted-aspect index of an entry's keyword; none without one.
std::optional<size_t> WantedOf(const TChannelRecord& entry) {
  // Past this test the 16:9 bit alone decides: set gives the index of 16:9, and another bit of the
  // mask gives that of 4:3.
  if (!(entry.PatchFlags & kPatchAspectMask)) return std::nullopt;
  return WantedIndex((entry.PatchFlags & kPatchAspect16x9) != 0);
}

const char* WantedName(size_t wanted) { return wanted == WantedIndex(true) ? "16:9" : "4:3"; }

constexpr video::VideoCodec kVideoCodecs[] = {video::VideoCodec::kH264, video::VideoCodec::kHevc};

uint64_t FateCount(const SpsSightings& s, video::VideoCodec codec, size_t wanted, SpsFate fate) {
  return s.AskedFates[CodecIndex(codec)][wanted][static_cast<size_t>(fate)];
}

// SPSs of codec that passed while wanted was asked.
uint64_t AskedCount(const SpsSightings& s, video::VideoCodec codec, size_t wanted) {
  const auto& fates = s.AskedFates[CodecIndex(codec)][wanted];
  // The uint64_t start value sets the type of the sum; a plain 0 would add the counts up in an
  // int.
  return std::accumulate(fates.begin(), fates.end(), uint64_t{0});
}

// The aspects asked while SPSs of codec passed, in the order of the wanted index.
std::vector<size_t> AskedAspects(const SpsSightings& s, video::VideoCodec codec) {
  std::vector<size_t> asked;
  for (size_t wanted = 0; wanted < kWanted; ++wanted)
    if (AskedCount(s, codec, wanted)) asked.push_back(wanted);
  return asked;
}

// "for 16:9 the plug-in set 3, 0 had it already, 2 could not change: 2 no VUI (...)".
std::string FatesText(const SpsSightings& s, video::VideoCodec codec, size_t wanted) {
  const uint64_t set = FateCount(s, codec, wanted, SpsFate::kSet);
  const uint64_t already = FateCount(s, codec, wanted, SpsFate::kAlready);
  std::string reasons;
  uint64_t couldNot = 0;
  // Relies on the order of SpsFate: kSet and kAlready come first, and each value after them is a
  // reason for failure. FatesJson splits the fates at the same place. Counts of 2 and 1 for two
  // reasons give "3 could not change: 2 ..., 1 ...".
  for (size_t f = static_cast<size_t>(SpsFate::kAlready) + 1; f < kSpsFates; ++f) {
    const uint64_t n = FateCount(s, codec, wanted, static_cast<SpsFate>(f));
    if (!n) continue;
    couldNot += n;
    reasons += (reasons.empty() ? ": " : ", ") + std::to_string(n) + " " + FateText(static_cast<SpsFate>(f));
  }
  return std::string("for ") + WantedName(wanted) + " the plug-in set " + std::to_string(set) + ", " +
         std::to_string(already) + " had it already, " + std::to_string(couldNot) + " could not change" + reasons;
}

// set, already and could_not by reason, over the SPSs that passed while one of asked was asked.
nlohmann::json FatesJson(const SpsSightings& s, video::VideoCodec codec, const std::vector<size_t>& asked) {
  nlohmann::json counts = nlohmann::json::object();
  nlohmann::json couldNot = nlohmann::json::object();
  // Unlike in FatesText, a count of zero is written too, so the keys are the same for each codec.
  // With asked empty, all the counts are 0.
  for (size_t f = 0; f < kSpsFates; ++f) {
    uint64_t n = 0;
    for (size_t wanted : asked) n += FateCount(s, codec, wanted, static_cast<SpsFate>(f));
    (f <= static_cast<size_t>(SpsFate::kAlready) ? counts : couldNot)[FateKey(static_cast<SpsFate>(f))] = n;
  }
  counts["could_not"] = std::move(couldNot);
  return counts;
}

}  // namespace

size_t AskedAspect(const BriefTune& tune, const std::optional<MenuItemState>& menu) {
  // An aspect counts as asked when an entry is active, the menu item's state is known and the item
  // is checked. Active is tested first because the next line dereferences it.
  if (!tune.Tune.Active || !menu || !menu->Checked) return kNotAsked;
  return WantedOf(tune.Loaded->Entries[*tune.Tune.Active].Record).value_or(kNotAsked);
}

std::string VideoPidsText(const PlayReport& report) {
  const std::vector<uint16_t>& pids = report.Counts.VideoPids;
  // With no PID or a single one in the list, the tuned channel's VPID is named instead of the
  // list's content.
  if (pids.size() < 2) return "video PID " + PidText(report.Channel.VPID);
  std::string text = "video PIDs ";
  for (size_t i = 0; i < pids.size(); ++i) text += (i ? ", " : "") + PidText(pids[i]);
  return text;
}

// Gives one line per codec that was seen, joined by line breaks with none at the end, and an empty
// string when no parameter set passed.
std::string SpsCountsText(const PlayReport& report) {
  const SpsSightings& s = report.Counts.Video.Sps;
  std::string text;
  for (video::VideoCodec codec : kVideoCodecs) {
    const size_t c = CodecIndex(codec);
    if (!s.Seen[c]) continue;
    if (!text.empty()) text += "\n";
    text += VideoPidsText(report) + ": " + std::to_string(s.Seen[c]) + " " + CodecName(codec) +
            " sequence parameter set" + (s.Seen[c] == 1 ? "" : "s");
    const std::vector<size_t> asked = AskedAspects(s, codec);
    for (size_t wanted : asked) text += "; " + FatesText(s, codec, wanted);
    // The count of those that passed unasked is added just when some aspect was asked at another
    // time. If none was, the short text already covers them all.
    if (asked.empty())
      text += "; no 16:9 or 4:3 asked";
    else if (s.NotAsked[c])
      text += "; " + std::to_string(s.NotAsked[c]) + " passed while no 16:9 or 4:3 was asked (or patching was off)";
  }
  return text;
}

nlohmann::json SpsCountsJson(const PlayReport& report) {
  const SpsSightings& s = report.Counts.Video.Sps;
  nlohmann::json all = nlohmann::json::object();
  for (video::VideoCodec codec : kVideoCodecs) {
    const size_t c = CodecIndex(codec);
    if (!s.Seen[c]) continue;
    const std::vector<size_t> asked = AskedAspects(s, codec);
    // These counts add up all asked aspects, and by_wanted below splits them again: 3 set for 16:9
    // and 2 for 4:3 give 5 here, then 3 and 2 there.
    nlohmann::json counts = FatesJson(s, codec, asked);
    counts["seen"] = s.Seen[c];
    counts["not_asked"] = s.NotAsked[c];
    // One keyword, or none: its name; both, at different times: each under by_wanted.
    counts["wanted"] = asked.size() == 1 ? nlohmann::json(WantedName(asked[0])) : nullptr;
    nlohmann::json byWanted = nlohmann::json::object();
    // The braces make a list holding the one index, not a list of that length.
    for (size_t wanted : asked) byWanted[WantedName(wanted)] = FatesJson(s, codec, {wanted});
    counts["by_wanted"] = std::move(byWanted);
    all[CodecKey(codec)] = std::move(counts);
  }
  return all;
}

std::optional<TChannelRecord> AppliedEntry(const PlayReport& report) {
  // This is the explanation of the first tune; entries applied by the tunes in ScheduledTunes are
  // not considered here or in the functions that build on this one.
  const TuneExplanation& e = report.Explanation;
  if (!e.Tune.Active) return std::nullopt;
  return e.Loaded.Entries[*e.Tune.Active].Record;
}

// Says why the aspect keyword changed nothing, taking the causes in order: no sequence header,
// none the plug-in can reach, or all reachable ones already as asked. An empty string means there
// is nothing to explain, either because no keyword applied or no video packet came, or because
// something was there to change.
std::string AspectReason(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  const StreamSightings& video = report.Counts.Video;
  if (!entry || !(entry->PatchFlags & kPatchAspectMask) || video.Packets == 0) return {};
  if (video.SequenceHeaders == 0) {
    const SpsSightings& sps = video.Sps;
    if (sps.Seen[0] + sps.Seen[1] == 0) return NoSequenceHeaderReason(report, *entry);
    // A single parameter set that was changed, for either codec and either aspect, shows that the
    // keyword had an effect, so no reason is given.
    for (video::VideoCodec codec : kVideoCodecs)
      for (size_t wanted = 0; wanted < kWanted; ++wanted)
        if (FateCount(sps, codec, wanted, SpsFate::kSet)) return {};
    const std::string offline = OfflineFixText(sps, (entry->PatchFlags & kPatchAspect16x9) != 0);
    return SpsCountsText(report) + (offline.empty() ? "" : "; " + offline);
  }
  // Also keeps the code below from reporting "0 of 0" headers, since reachable is at least 1 from
  // here on.
  if (video.SequenceHeadersReachable == 0)
    return "VPID " + PidText(report.Channel.VPID) + ": " + SequenceHeadersText(video);
  // The plug-in writes 3 when 16:9 is set, else 2, as the keywords say.
  const uint8_t asked = (entry->PatchFlags & kPatchAspect16x9) ? video::kAspectCode16x9 : video::kAspectCode4x3;
  const uint64_t reachable = video.SequenceHeadersReachable;
  // One reachable header with another code is enough for an edit to have happened. With 10
  // reachable, 10 that had the asked code give "10 of 10 sequence headers", while 9 give an empty
  // string.
  if (video.ReachableAspects[asked] != reachable) return {};
  std::string text = "already " + AspectName(asked) + ": " + std::to_string(reachable) + " of " +
                     std::to_string(reachable) + " sequence header" + (reachable == 1 ? "" : "s") + " said so before";
  // The total is added when some headers were out of reach, as the counts before it leave those
  // out.
  if (reachable < video.SequenceHeaders) text += " (" + SequenceHeadersText(video) + ")";
  return text;
}

std::vector<std::string> StreamWarnings(const PlayReport& report) {
  const std::optional<TChannelRecord> entry = AppliedEntry(report);
  if (!entry) return {};
  std::vector<std::string> warnings;
  // The run watched the tuned channel's APID; an entry may name another, of which only the PMT tells.
  const StreamSightings none;
  // A reference, not a copy: Evidence may keep this address, and both none and the report outlive
  // the call that uses it.
  const StreamSightings& audio = entry->APID == report.Channel.APID ? report.Counts.Audio : none;
  const std::string ac3 = Ac3PesWarning(*entry, Evidence(report, entry->APID, audio));
  if (!ac3.empty()) warnings.push_back(ac3);
  return warnings;
}

}  // namespace ambrelt::host
