// Before and after, counted per PID and pair in the order first met.
#include "host/play/FieldPairs.h"

#include <algorithm>

#include "host/text/Words.h"
#include "host/tuning/StreamSightings.h"
#include "patching/VideoTrack.h"
#include "video/SampleAspect.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

// The terms are compared as they stand, without reducing them: 4:3 and 8:6 count as different.
bool SameRatio(video::Ratio a, video::Ratio b) { return a.Width == b.Width && a.Height == b.Height; }

// A linear search keeps the pairs in the order first met, which the text and JSON then follow. An
// unchanged value is counted too, as a pair with equal sides.
void CountByte(std::vector<BytePair>& pairs, uint16_t pid, uint8_t before, uint8_t after) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const BytePair& p) {
    return p.Pid == pid && p.Before == before && p.After == after;
  });
  if (found != pairs.end())
    ++found->Count;
  else
    pairs.push_back({pid, before, after, 1});
}

// Codec and picture size are part of the key, so the same change of aspect at two sizes gives two
// records.
void CountSps(std::vector<SpsPair>& pairs, uint16_t pid, const SpsShape& before, video::Ratio after) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const SpsPair& p) {
    return p.Pid == pid && p.Before.Codec == before.Codec && p.Before.Width == before.Width &&
           p.Before.Height == before.Height && SameRatio(p.Before.Sample, before.Sample) && SameRatio(p.After, after);
  });
  if (found != pairs.end())
    ++found->Count;
  else
    pairs.push_back({pid, before, after, 1});
}

// One formatter serves both kinds of BytePair: aspect must be true for SequenceHeaders and false
// for StreamIds, since the pair itself does not say which it holds.
std::string ByteText(const BytePair& p, bool aspect) {
  const auto name = [aspect](uint8_t value) { return aspect ? AspectName(value) : Hex8(value); };
  const std::string what = aspect ? "aspect " : "stream id ";
  const std::string where = aspect ? Counted(p.Count, "sequence header", "sequence headers")
                                   : Counted(p.Count, "PES packet", "PES packets");
  if (p.Before == p.After) return what + name(p.Before) + " as it was in " + where;
  return what + name(p.Before) + " -> " + name(p.After) + " in " + where;
}

// SpsPair keeps only the ratio of the after side, so its shape is rebuilt with the codec and size
// from before; the display aspect needs them.
std::string SpsText(const SpsPair& p) {
  const SpsShape after{p.Before.Codec, p.Before.Width, p.Before.Height, p.After};
  const std::string codec = CodecName(p.Before.Codec);
  const std::string where = Counted(p.Count, codec + " sequence parameter set", codec + " sequence parameter sets");
  if (SameRatio(p.Before.Sample, p.After)) return "sample aspect " + SampleAspectText(p.Before) + " as it was in " + where;
  return "sample aspect " + SampleAspectText(p.Before) + " -> " + SampleAspectText(after) + " in " + where;
}

// The PIDs of the pairs, in the order first met.
template <typename Pair>
void AddPids(std::vector<uint16_t>& pids, const std::vector<Pair>& pairs) {
  // Adds only PIDs not yet in the list, so calls with several pair lists can share one and each
  // PID still appears once.
  for (const Pair& p : pairs)
    if (std::find(pids.begin(), pids.end(), p.Pid) == pids.end()) pids.push_back(p.Pid);
}

nlohmann::json SpsSideJson(const SpsShape& shape) {
  // A display aspect of 0 marks a shape with none to report; that side becomes JSON null instead
  // of an object.
  if (DisplayAspect(shape) == 0) return nullptr;
  return {{"sample_aspect", std::to_string(shape.Sample.Width) + ":" + std::to_string(shape.Sample.Height)},
          {"display", DisplayAspectName(shape)}};
}

}  // namespace

// Counts up to two pairs for one packet, a sequence header and an SPS, each found in before and
// then read at the matching place in after.
void NoteVideoPair(FieldPairs& pairs, uint16_t pid, const uint8_t* before, const uint8_t* after,
                   const SpsSightings& video) {
  // Where the patcher edits an MPEG-2 sequence header that opens the PES payload.
  const size_t aspectByte = SequenceAspectOffset(ConstTsPacket(before, kPacketSize));
  // The offset comes from before alone and is used on both packets, so the two are compared at the
  // same byte. The shift drops the bits below the aspect code, so a difference only there leaves
  // the pair unchanged.
  if (aspectByte != kNoField)
    CountByte(pairs.SequenceHeaders, pid, static_cast<uint8_t>(before[aspectByte] >> video::kAspectShift),
              static_cast<uint8_t>(after[aspectByte] >> video::kAspectShift));
  // The SPS was located when video observed before; without one there is nothing to read again,
  // though a sequence header above has already been counted.
  if (!video.Met) return;
  const MetSps& met = *video.Met;
  const video::SpsAspect again = ReadMetAgain(met, after);
  // An SPS the plug-in left unreadable up to its aspect is no pair of aspects: the bytes counted as changed say so.
  if (again.Result != video::SpsRead::kAspect) return;
  // Size and codec come from the first reading and only the aspect from the second, so a pair
  // differs between its sides in nothing but the ratio.
  CountSps(pairs.Sps, pid, SpsShape{met.Codec, met.Read.Width, met.Read.Height, video::StatedSampleAspect(met.Read)},
           video::StatedSampleAspect(again));
}

// Packets where no stream id is found in before are not counted at all. A first packet changed
// from 0xC0 to 0xBD adds the pair {pid, 0xC0, 0xBD, 1}, and later ones like it raise its count.
void NoteAudioPair(FieldPairs& pairs, uint16_t pid, const uint8_t* before, const uint8_t* after) {
  const std::optional<uint8_t> was = PesStreamId(ConstTsPacket(before, kPacketSize));
  if (!was) return;
  // If no id can be read from after, the old one stands in for it and the pair is counted as
  // unchanged.
  const std::optional<uint8_t> now = PesStreamId(ConstTsPacket(after, kPacketSize));
  // The plug-in edits the id byte alone, so the PES start stays where it was.
  CountByte(pairs.StreamIds, pid, *was, now.value_or(*was));
}

// Video lines come before audio lines. PIDs are collected first and the pairs then filtered by
// PID, so each PID gets one line even when its pairs are scattered through the lists.
std::vector<std::string> FieldPairsText(const FieldPairs& pairs) {
  std::vector<std::string> lines;
  std::vector<uint16_t> video;
  // Both video lists feed one PID list, so a PID with sequence headers and SPSs gets a single
  // line, sequence headers first.
  AddPids(video, pairs.SequenceHeaders);
  AddPids(video, pairs.Sps);
  for (uint16_t pid : video) {
    std::string line;
    // The separator goes in only once the line has text, so parts are joined as "a; b" with none
    // at either end. Each PID comes from one of the lists, so its line is never left empty.
    const auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    for (const BytePair& p : pairs.SequenceHeaders)
      if (p.Pid == pid) add(ByteText(p, true));
    for (const SpsPair& p : pairs.Sps)
      if (p.Pid == pid) add(SpsText(p));
    lines.push_back("video PID " + PidText(pid) + ": " + line);
  }
  std::vector<uint16_t> audio;
  AddPids(audio, pairs.StreamIds);
  for (uint16_t pid : audio) {
    std::string line;
    for (const BytePair& p : pairs.StreamIds)
      if (p.Pid == pid) line += (line.empty() ? "" : "; ") + ByteText(p, false);
    lines.push_back("audio PID " + PidText(pid) + ": " + line);
  }
  return lines;
}

// Gives one record per pair, not grouped by PID as the text is; both arrays are present even when
// empty.
nlohmann::json FieldPairsJson(const FieldPairs& pairs) {
  nlohmann::json video = nlohmann::json::array();
  for (const BytePair& p : pairs.SequenceHeaders)
    video.push_back({{"pid", p.Pid}, {"codec", "mpeg2"}, {"before", AspectName(p.Before)},
                     {"after", AspectName(p.After)}, {"count", p.Count}});
  for (const SpsPair& p : pairs.Sps) {
    // As in SpsText, the after side borrows codec and size from before so that its display aspect
    // can be worked out.
    const SpsShape after{p.Before.Codec, p.Before.Width, p.Before.Height, p.After};
    video.push_back({{"pid", p.Pid}, {"codec", CodecKey(p.Before.Codec)}, {"width", p.Before.Width},
                     {"height", p.Before.Height}, {"before", SpsSideJson(p.Before)}, {"after", SpsSideJson(after)},
                     {"count", p.Count}});
  }
  nlohmann::json audio = nlohmann::json::array();
  // Stream ids are written as plain numbers, 0xC0 as 192, while the aspects above are written as
  // names.
  for (const BytePair& p : pairs.StreamIds)
    audio.push_back({{"pid", p.Pid}, {"before", p.Before}, {"after", p.After}, {"count", p.Count}});
  return {{"video", std::move(video)}, {"audio", std::move(audio)}};
}

}  // namespace ambrelt::host
