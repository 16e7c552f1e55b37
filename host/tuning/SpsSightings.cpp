// Sequence parameter sets in the packets of the video PID, met through the
// video track the plug-in's patcher steps through, and those it does not reach.
#include "host/tuning/SpsSightings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "packet/PesFields.h"
#include "video/NalHeader.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

constexpr video::Ratio kWantedRatios[kWanted] = {video::kDisplay16x9, video::kDisplay4x3};

SpsFate FateOf(video::AspectOutcome outcome) {
  switch (outcome) {
    case video::AspectOutcome::kChange: return SpsFate::kSet;
    case video::AspectOutcome::kAlreadyWanted: return SpsFate::kAlready;
    case video::AspectOutcome::kNoVui: return SpsFate::kNoVui;
    case video::AspectOutcome::kNoAspectInfo: return SpsFate::kNoAspectInfo;
    case video::AspectOutcome::kNoTableValue: return SpsFate::kNoTableValue;
    case video::AspectOutcome::kRatioTooLarge: return SpsFate::kRatioTooLarge;
    case video::AspectOutcome::kEscapeWouldChange: return SpsFate::kEscapeWouldChange;
    case video::AspectOutcome::kTruncated: return SpsFate::kPastNextPacket;
    case video::AspectOutcome::kMalformed: break;
  }
  return SpsFate::kMalformed;
}

// One SPS, with its fate for each wanted aspect; asked: what the plug-in was asked as it passed.
void Tally(SpsSightings& s, video::VideoCodec codec, const std::array<SpsFate, kWanted>& fates, size_t asked) {
  const size_t c = CodecIndex(codec);
  ++s.Seen[c];
  for (size_t wanted = 0; wanted < kWanted; ++wanted) ++s.Fates[c][wanted][static_cast<size_t>(fates[wanted])];
  if (asked == kNotAsked)
    ++s.NotAsked[c];
  else
    ++s.AskedFates[c][asked][static_cast<size_t>(fates[asked])];
}

void TallyBoth(SpsSightings& s, video::VideoCodec codec, SpsFate fate, size_t asked) {
  Tally(s, codec, {fate, fate}, asked);
}

void NoteFirst(SpsSightings& s, video::VideoCodec codec, const video::SpsAspect& sps) {
  if (s.First) return;
  if (sps.Result == video::SpsRead::kTruncated) return;  // the next packet may tell
  s.FirstRead = sps.Result;
  if (sps.Result == video::SpsRead::kAspect) {
    s.First = SpsShape{codec, sps.Width, sps.Height, video::StatedSampleAspect(sps)};
  } else if (sps.Result != video::SpsRead::kMalformed) {
    s.First = SpsShape{codec, sps.Width, sps.Height, {0, 0}};
  }
}

// Where the SPS met lies, to read it again after the plug-in had the packet.
void NoteMet(SpsSightings& s, const SpsMeeting& meeting) {
  if (meeting.Read.Result != video::SpsRead::kAspect) return;
  MetSps met{meeting.Codec, meeting.Read, {}, 0, meeting.Base};
  // The leading bytes from a packet that has passed are fewer than a packet's.
  met.PassedLength = std::min(meeting.Skip, met.Passed.size());
  for (size_t i = 0; i < met.PassedLength; ++i) met.Passed[i] = video::ByteAt(meeting.Bytes, i);
  s.Met = met;
}

// The SPS's fate for each wanted aspect from the bytes the plug-in plans with.
void Settle(SpsSightings& s, const SpsMeeting& meeting, size_t asked) {
  NoteMet(s, meeting);
  std::array<SpsFate, kWanted> fates{};
  for (size_t wanted = 0; wanted < kWanted; ++wanted) {
    const video::AspectPlan plan = video::PlanReadSps(meeting.Bytes, 0, meeting.Read, kWantedRatios[wanted]);
    if (wanted == 0) NoteFirst(s, meeting.Codec, plan.Sps);
    SpsFate fate = FateOf(plan.Outcome);
    if (fate == SpsFate::kSet && !PlanFitsPacket(plan, meeting)) fate = SpsFate::kAcrossPackets;
    if (fate == SpsFate::kSet)
      for (size_t i = 0; i < plan.EditCount; ++i) s.AspectBytes.set(EditOffset(plan.Edits[i], meeting));
    fates[wanted] = fate;
  }
  Tally(s, meeting.Codec, fates, asked);
}

// What became of an SPS that waited for the packet just met.
void TallyCutEnd(SpsSightings& s, CutEnd ended) {
  switch (ended) {
    case CutEnd::kBroken: TallyBoth(s, s.Track.Cut.Codec, SpsFate::kCounterGap, s.PendingAsked); break;
    case CutEnd::kCall: TallyBoth(s, s.Track.Cut.Codec, SpsFate::kEventBetween, s.PendingAsked); break;
    case CutEnd::kNone:
    case CutEnd::kContinued:  // settled with the meeting
    case CutEnd::kWithdrawn:  // MPEG-2 video: there was no SPS
      break;
  }
}

// The codec of an SPS whose NAL unit header is at header of bytes (size
// bytes), when the video's codec is not known yet: one whose every field is
// in range to its trailing bits, behind the 4-byte start code.
std::optional<video::VideoCodec> WholeSpsCodec(const uint8_t* bytes, size_t size, size_t header) {
  if (header < video::kStartCodeSize + 1 || bytes[header - video::kStartCodeSize - 1] != 0) return std::nullopt;
  for (const video::VideoCodec codec : {video::VideoCodec::kH264, video::VideoCodec::kHevc}) {
    const size_t headerSize = video::NalHeaderSize(codec);
    if (header + headerSize > size) continue;
    const uint8_t second = headerSize > 1 ? bytes[header + 1] : 0;
    if (video::RoleOf(codec, bytes[header], second) != video::NalRole::kSps) continue;
    const std::span<const uint8_t> sps(bytes + header + headerSize, size - header - headerSize);
    if (video::ReadSpsAt(video::EscapedBytes{sps, {}}, 0, codec).Whole) return codec;
  }
  return std::nullopt;
}

// Every SPS in the packet's elementary bytes from from on, with the tail the
// packets before left, except the one the patcher reaches (its header at
// reached): the plug-in passes these as they are. MPEG-2 video has none.
void FindSpsElsewhere(SpsSightings& s, ConstTsPacket packet, size_t from, size_t reached) {
  if (s.Track.Kind == video::VideoKind::kMpeg2) {
    s.TailLength = 0;
    return;
  }
  std::array<uint8_t, kNalStartSize - 1 + kPacketSize> bytes;
  const size_t tail = s.TailLength;
  std::copy_n(s.Tail.begin(), tail, bytes.begin());
  std::copy(packet.begin() + static_cast<std::ptrdiff_t>(from), packet.end(), bytes.begin() + tail);
  const size_t size = tail + (kPacketSize - from);
  // The longest header, HEVC's, while the codec is not known.
  const size_t headerSize = s.StreamCodec ? video::NalHeaderSize(*s.StreamCodec) : video::kHevcNalHeaderSize;
  size_t unseen = 0;  // the first byte where a start code not yet looked at may begin
  // The start code and the whole header lie inside: i + 3 + headerSize <= size.
  for (size_t i = 0; i + video::kStartCodeSize + headerSize <= size; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    unseen = i + 1;
    const size_t header = i + video::kStartCodeSize;
    if (header >= tail && header - tail + from == reached) continue;
    if (!s.StreamCodec) {
      s.StreamCodec = WholeSpsCodec(bytes.data(), size, header);
      if (!s.StreamCodec) continue;
    }
    const video::VideoCodec codec = *s.StreamCodec;
    const size_t ownHeader = video::NalHeaderSize(codec);
    const uint8_t second = ownHeader > 1 ? bytes[header + 1] : 0;
    if (video::RoleOf(codec, bytes[header], second) != video::NalRole::kSps) continue;
    TallyBoth(s, codec, SpsFate::kNotAtPesStart, s.Asked);
    if (!s.First) {
      const std::span<const uint8_t> sps(bytes.data() + header + ownHeader, size - header - ownHeader);
      NoteFirst(s, codec, video::ReadSpsAt(video::EscapedBytes{sps, {}}, 0, codec));
    }
  }
  // What may still begin a start code whose header the next packet completes.
  const size_t keep = size - std::max(unseen, size - std::min(size, video::kStartCodeSize + headerSize - 1));
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(size - keep), bytes.begin() + static_cast<std::ptrdiff_t>(size),
            s.Tail.begin());
  s.TailLength = static_cast<uint8_t>(keep);
}

// The codec the track has learnt, kept across control calls (which make the
// track learn it anew) for the SPSs it does not reach; MPEG-2 has none.
void NoteStreamCodec(SpsSightings& s) {
  switch (s.Track.Kind) {
    case video::VideoKind::kUnknown: break;
    case video::VideoKind::kMpeg2: s.StreamCodec.reset(); break;
    case video::VideoKind::kH264: s.StreamCodec = video::VideoCodec::kH264; break;
    case video::VideoKind::kHevc: s.StreamCodec = video::VideoCodec::kHevc; break;
  }
}

}  // namespace

void ObserveSps(SpsSightings& s, ConstTsPacket packet, size_t payload, bool markedScrambled) {
  s.AspectBytes.reset();
  s.Met.reset();
  if (packet[0] != kSyncByte) return;
  // The patcher passes scrambled packets and packets without a payload before all else.
  if (packet[kScramblingByte] & kScramblingMask) {
    s.TailLength = 0;  // the bytes before cannot go on in unreadable ones
    return;
  }
  if (!(packet[kScramblingByte] & kPayloadBit)) return;
  const VideoMeeting meeting = markedScrambled ? VideoMeeting{} : MeetVideoPacket(s.Track, packet, s.AskedChanges);
  TallyCutEnd(s, meeting.Ended);
  NoteStreamCodec(s);
  // Bytes that break an SPS's rules are one only in video known to be H.264 or HEVC (MPEG-2 slices look alike).
  const bool counted = meeting.Sps && (meeting.Sps->Read.Result != video::SpsRead::kMalformed || s.StreamCodec);
  if (counted) Settle(s, *meeting.Sps, meeting.Ended == CutEnd::kContinued ? s.PendingAsked : s.Asked);
  if (meeting.CutBegins) s.PendingAsked = s.Asked;
  const size_t data = VideoPesPayload(packet);
  // The SPS the patcher reaches in a PES start: its NAL unit header's offset.
  size_t reached = kNoField;
  if (meeting.Sps && meeting.Ended != CutEnd::kContinued)
    reached = meeting.Sps->Base - video::NalHeaderSize(meeting.Sps->Codec);
  else if (meeting.CutBegins)
    reached = kPacketSize - s.Track.Cut.Length - video::NalHeaderSize(s.Track.Cut.Codec);
  // A NAL unit does not run on from one PES packet into the next.
  const bool pesStart = (packet[1] & kPayloadUnitStartBit) != 0;
  if (pesStart) s.TailLength = 0;
  // A PES start the patcher does not look into (a transport error, say) is scanned whole.
  const size_t from = pesStart && data < kPacketSize ? data : payload;
  if (from < kPacketSize) FindSpsElsewhere(s, packet, from, reached);
}

void AskAspect(SpsSightings& s, size_t asked) {
  s.Asked = asked;
  ++s.AskedChanges;
}

void WatchAnotherPid(SpsSightings& s) {
  s.StreamCodec.reset();
  s.TailLength = 0;
}

void EndSps(SpsSightings& s) { TallyCutEnd(s, EndVideoTrack(s.Track, s.AskedChanges)); }

video::SpsAspect ReadMetAgain(const MetSps& met, const uint8_t* packet) {
  // Base lies inside the packet: the patcher met the SPS's bytes there.
  const std::span<const uint8_t> here(packet + std::min(met.Base, kPacketSize), packet + kPacketSize);
  return video::ReadSpsAt(video::EscapedBytes{std::span<const uint8_t>(met.Passed.data(), met.PassedLength), here}, 0,
                          met.Codec);
}

size_t WantedIndex(bool wide) { return wide ? 0 : 1; }
size_t CodecIndex(video::VideoCodec codec) { return codec == video::VideoCodec::kH264 ? 0 : 1; }
const char* CodecName(video::VideoCodec codec) { return codec == video::VideoCodec::kH264 ? "H.264" : "HEVC"; }
const char* CodecKey(video::VideoCodec codec) { return codec == video::VideoCodec::kH264 ? "h264" : "hevc"; }

std::string FateText(SpsFate fate) {
  switch (fate) {
    case SpsFate::kSet: return "set";
    case SpsFate::kAlready: return "already";
    case SpsFate::kNoVui: return "no VUI (no aspect information to change in place)";
    case SpsFate::kNoAspectInfo: return "no aspect information in the VUI";
    case SpsFate::kNoTableValue:
      return "a table value stands where only an Extended_SAR would show the wanted aspect";
    case SpsFate::kRatioTooLarge: return "the exact ratio does not fit sar_width and sar_height";
    case SpsFate::kEscapeWouldChange: return "an escape byte would have to be added or removed";
    case SpsFate::kCounterGap:
      return "continued into the next packet, but a counter gap, a new PES start or the recording's end came first";
    case SpsFate::kAcrossPackets: return "the aspect's bits straddle two packets (the first had passed)";
    case SpsFate::kPastNextPacket: return "its fields up to the aspect run past the next packet";
    case SpsFate::kNotAtPesStart:
      return "not where the plug-in looks (the first SPS among the NAL units that open a video PES packet's first "
             "packet)";
    case SpsFate::kEventBetween: return "continued into the next packet, but a tune, click or stop came first";
    case SpsFate::kMalformed: return "malformed";
    case SpsFate::kCount: break;
  }
  return {};
}

const char* FateKey(SpsFate fate) {
  switch (fate) {
    case SpsFate::kSet: return "set";
    case SpsFate::kAlready: return "already";
    case SpsFate::kNoVui: return "no_vui";
    case SpsFate::kNoAspectInfo: return "no_aspect_info";
    case SpsFate::kNoTableValue: return "extended_sar_needed";
    case SpsFate::kRatioTooLarge: return "ratio_too_large";
    case SpsFate::kEscapeWouldChange: return "escape_byte_would_change";
    case SpsFate::kCounterGap: return "counter_gap";
    case SpsFate::kAcrossPackets: return "straddles_packets";
    case SpsFate::kPastNextPacket: return "past_next_packet";
    case SpsFate::kNotAtPesStart: return "not_at_pes_start";
    case SpsFate::kEventBetween: return "tune_or_click_between";
    case SpsFate::kMalformed: return "malformed";
    case SpsFate::kCount: break;
  }
  return "";
}

double DisplayAspect(const SpsShape& shape) {
  if (shape.Sample.Width == 0 || shape.Sample.Height == 0 || shape.Height == 0) return 0;
  return (double(shape.Width) * shape.Sample.Width) / (double(shape.Height) * shape.Sample.Height);
}

namespace {

// "16:9", "4:3" (within the plug-in's tolerance), else "2.21:1".
std::string DisplayName(double aspect) {
  if (std::fabs(aspect / (16.0 / 9) - 1) <= video::kAspectTolerance) return "16:9";
  if (std::fabs(aspect / (4.0 / 3) - 1) <= video::kAspectTolerance) return "4:3";
  char display[32];
  std::snprintf(display, sizeof display, "%.2f:1", aspect);
  return display;
}

std::string SampleName(const SpsShape& shape) {
  return std::to_string(shape.Sample.Width) + ":" + std::to_string(shape.Sample.Height);
}

}  // namespace

std::string SpsShapeText(const SpsShape& shape) {
  std::string text = std::to_string(shape.Width) + "x" + std::to_string(shape.Height) + ", sample aspect ";
  if (DisplayAspect(shape) == 0) return text + "not stated";
  return text + SampleName(shape) + ", display " + DisplayName(DisplayAspect(shape));
}

std::string DisplayAspectName(const SpsShape& shape) {
  return DisplayAspect(shape) == 0 ? std::string() : DisplayName(DisplayAspect(shape));
}

std::string SampleAspectText(const SpsShape& shape) {
  if (DisplayAspect(shape) == 0) return "not stated";
  return SampleName(shape) + " (display " + DisplayName(DisplayAspect(shape)) + ")";
}

std::string CannotChangeText(const SpsSightings& s, bool wide) {
  const size_t codec = s.Seen[0] ? 0 : 1;
  const auto& fates = s.Fates[codec][WantedIndex(wide)];
  std::string why;
  for (size_t f = static_cast<size_t>(SpsFate::kAlready) + 1; f < kSpsFates; ++f)
    if (fates[f]) why += (why.empty() ? "" : ", ") + std::to_string(fates[f]) + " " + FateText(static_cast<SpsFate>(f));
  if (why.empty()) return {};
  return std::to_string(fates[static_cast<size_t>(SpsFate::kSet)]) + " of " + std::to_string(s.Seen[codec]) +
         " sequence parameter sets can take " + (wide ? "16:9" : "4:3") + " in place; the others cannot: " + why;
}

std::string OfflineFixText(const SpsSightings& s, bool wide) {
  if (!s.First || s.First->Width == 0 || s.First->Height == 0) return {};
  // The chooser on a set that states no aspect yet: the nearest table value,
  // else (as from an Extended_SAR) the exact ratio.
  video::SpsAspect sps;
  sps.Result = video::SpsRead::kAspect;
  sps.Width = s.First->Width;
  sps.Height = s.First->Height;
  const video::Ratio wanted = kWantedRatios[WantedIndex(wide)];
  video::AspectChoice choice = video::ChooseAspect(sps, wanted);
  if (choice.Verdict == video::AspectVerdict::kNoTableValue) {
    sps.Idc = video::kExtendedSar;
    sps.SarWidth = sps.SarHeight = 1;
    choice = video::ChooseAspect(sps, wanted);
  }
  if (choice.Verdict != video::AspectVerdict::kChange) return {};
  const video::Ratio sample = choice.Idc == video::kExtendedSar ? video::Ratio{choice.SarWidth, choice.SarHeight}
                                                                : video::kSampleAspects[choice.Idc];
  const char* filter = s.First->Codec == video::VideoCodec::kH264 ? "h264_metadata" : "hevc_metadata";
  return std::string("to fix it offline: ffmpeg -i in.ts -c copy -bsf:v ") + filter +
         "=sample_aspect_ratio=" + std::to_string(sample.Width) + "/" + std::to_string(sample.Height) + " out.ts";
}

std::optional<SpsSuggestion> SuggestFromSps(const SpsSightings& s) {
  if (!s.First) {
    if (!s.FirstRead) return std::nullopt;
    return SpsSuggestion{"a sequence parameter set probe could not read", {}, "it is malformed", {}};
  }
  const SpsShape& shape = *s.First;
  SpsSuggestion suggestion{std::string(CodecName(shape.Codec)) + " " + SpsShapeText(shape), {}, {}, {}};
  const double aspect = DisplayAspect(shape);
  // As for MPEG-2: the keyword for the aspect the video does not say now.
  const bool wide = aspect != 0 && std::fabs(aspect / (16.0 / 9) - 1) <= video::kAspectTolerance;
  const size_t wanted = WantedIndex(!wide);
  suggestion.Keyword = wide ? "4:3" : "16:9";
  suggestion.CannotWhy = CannotChangeText(s, !wide);
  const auto& fates = s.Fates[CodecIndex(shape.Codec)][wanted];
  if (fates[static_cast<size_t>(SpsFate::kSet)] == 0) {
    suggestion.Keyword.clear();
    suggestion.OfflineFix = OfflineFixText(s, !wide);
  }
  return suggestion;
}

}  // namespace ambrelt::host
