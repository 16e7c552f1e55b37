// Sequence parameter sets in the packets of the video PID, met as the
// plug-in's patcher meets them: at a PES start of a video stream id whose
// payload is not an MPEG-2 sequence header, and in the next packet of the PID
// when their fields go on there.
#include "host/tuning/SpsSightings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "packet/PesFields.h"
#include "video/SpsSearch.h"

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

// The SPS's fate for each wanted aspect from the bytes the plug-in plans with;
// skip: bytes of a packet already passed (the patcher writes nothing there);
// byte skip of bytes is byte base of this packet.
void Settle(SpsSightings& s, video::VideoCodec codec, video::EscapedBytes bytes, size_t skip, size_t base) {
  std::array<SpsFate, kWanted> fates{};
  for (size_t wanted = 0; wanted < kWanted; ++wanted) {
    const video::AspectPlan plan = video::PlanSpsAspect(bytes, 0, codec, kWantedRatios[wanted]);
    if (wanted == 0) NoteFirst(s, codec, plan.Sps);
    SpsFate fate = FateOf(plan.Outcome);
    const bool passed = std::any_of(plan.Edits.begin(), plan.Edits.begin() + static_cast<std::ptrdiff_t>(plan.EditCount),
                                    [&](const video::ByteEdit& edit) { return edit.At < skip; });
    if (fate == SpsFate::kSet && passed) fate = SpsFate::kAcrossPackets;
    if (fate == SpsFate::kSet)
      for (size_t i = 0; i < plan.EditCount; ++i) s.AspectBytes.set(base + (plan.Edits[i].At - skip));
    fates[wanted] = fate;
  }
  Tally(s, codec, fates, s.Asked);
}

// The next packet of the PID after an SPS that went on past its packet.
void FollowPending(SpsSightings& s, ConstTsPacket packet, size_t payload) {
  s.Pending = false;
  // A new selection or a click came between: the plug-in follows the SPS no further.
  if (s.AskedChanges != s.PendingAskedChanges) {
    TallyBoth(s, s.PendingCodec, SpsFate::kEventBetween, s.PendingAsked);
    return;
  }
  const bool continues = (packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) == 0 &&
                         ContinuityCounter(packet) == s.PendingCounter;
  if (!continues) {
    TallyBoth(s, s.PendingCodec, SpsFate::kCounterGap, s.Asked);
    return;
  }
  const video::EscapedBytes bytes{std::span<const uint8_t>(s.PendingBytes.data(), s.PendingLength),
                                  packet.subspan(payload)};
  Settle(s, s.PendingCodec, bytes, s.PendingLength, payload);
}

// The payload's start in the PES start packet where the patcher looks for an SPS; kNoField where it does not.
size_t SpsSearchStart(ConstTsPacket packet) {
  if ((packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) != kPayloadUnitStartBit) return kNoField;
  const size_t pes = PesPayloadOffset(packet);
  if (pes == kNoField || !HasPesPrefix(packet, pes)) return kNoField;
  const size_t streamId = StreamIdOffset(pes);
  if (!IsVideoStreamId(packet[streamId])) return kNoField;
  const size_t data = PesDataOffset(packet, streamId);
  if (data == kNoField || AspectByteOffset(packet, streamId) != kNoField) return kNoField;
  return data;
}

constexpr size_t kStartCodeSize = 3;  // 00 00 01

// The codec the first NAL unit of a PES payload names, as the patcher's search tells it.
std::optional<video::VideoCodec> FirstUnitCodec(std::span<const uint8_t> bytes) {
  // i + 3, the header's first byte, stays inside; its second byte is read only when it is inside too.
  for (size_t i = 0; i + kStartCodeSize < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const size_t header = i + kStartCodeSize;
    return video::AccessUnitCodec(bytes[header], header + 1 < bytes.size() ? bytes[header + 1] : 0);
  }
  return std::nullopt;
}

// The SPS the patcher plans with in a PES start packet, from data on. Returns
// the offset of its NAL unit header in the packet; kNoField without one.
size_t ReachSps(SpsSightings& s, ConstTsPacket packet, size_t data) {
  const std::span<const uint8_t> elementary = packet.subspan(data);
  if (const std::optional<video::VideoCodec> codec = FirstUnitCodec(elementary)) s.StreamCodec = codec;
  const std::optional<video::SpsStart> sps = video::FindSps(elementary);
  if (!sps) return kNoField;
  const size_t begin = data + sps->Payload;
  const video::EscapedBytes bytes{packet.subspan(begin), {}};
  const video::AspectPlan probe = video::PlanSpsAspect(bytes, 0, sps->Codec, kWantedRatios[0]);
  if (probe.Outcome != video::AspectOutcome::kTruncated) {
    Settle(s, sps->Codec, bytes, 0, begin);
  } else {
    s.Pending = true;
    s.PendingCodec = sps->Codec;
    s.PendingLength = static_cast<uint8_t>(kPacketSize - begin);
    std::copy(packet.begin() + static_cast<std::ptrdiff_t>(begin), packet.end(), s.PendingBytes.begin());
    s.PendingCounter = (ContinuityCounter(packet) + 1) & kContinuityCounterMask;
    s.PendingAsked = s.Asked;
    s.PendingAskedChanges = s.AskedChanges;
  }
  return begin - video::NalHeaderSize(sps->Codec);
}

// Every SPS in the packet's elementary bytes from from on, with the tail the
// packets before left, except the one the patcher reaches (its header at
// reached): the plug-in passes these as they are.
void FindSpsElsewhere(SpsSightings& s, ConstTsPacket packet, size_t from, size_t reached) {
  if (!s.StreamCodec) return;
  const video::VideoCodec codec = *s.StreamCodec;
  const size_t headerSize = video::NalHeaderSize(codec);
  std::array<uint8_t, kNalStartSize - 1 + kPacketSize> bytes;
  const size_t tail = s.TailLength;
  std::copy_n(s.Tail.begin(), tail, bytes.begin());
  std::copy(packet.begin() + static_cast<std::ptrdiff_t>(from), packet.end(), bytes.begin() + tail);
  const size_t size = tail + (kPacketSize - from);
  size_t unseen = 0;  // the first byte where a start code not yet looked at may begin
  // The start code and the whole header lie inside: i + 3 + headerSize <= size.
  for (size_t i = 0; i + kStartCodeSize + headerSize <= size; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    unseen = i + 1;
    const size_t header = i + kStartCodeSize;
    if (header >= tail && header - tail + from == reached) continue;
    const uint8_t second = headerSize > 1 ? bytes[header + 1] : 0;
    if (video::RoleOf(codec, bytes[header], second) != video::NalRole::kSps) continue;
    TallyBoth(s, codec, SpsFate::kNotAtPesStart, s.Asked);
    if (!s.First) {
      const std::span<const uint8_t> sps(bytes.data() + header + headerSize, size - header - headerSize);
      NoteFirst(s, codec, video::PlanSpsAspect(video::EscapedBytes{sps, {}}, 0, codec, kWantedRatios[0]).Sps);
    }
  }
  // What may still begin a start code whose header the next packet completes.
  const size_t keep = size - std::max(unseen, size - std::min(size, kStartCodeSize + headerSize - 1));
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(size - keep), bytes.begin() + static_cast<std::ptrdiff_t>(size),
            s.Tail.begin());
  s.TailLength = static_cast<uint8_t>(keep);
}

}  // namespace

void ObserveSps(SpsSightings& s, ConstTsPacket packet, size_t payload) {
  s.AspectBytes.reset();
  if (packet[0] != kSyncByte) return;
  // The patcher passes scrambled packets and packets without a payload before all else.
  if (packet[kScramblingByte] & kScramblingMask) {
    s.TailLength = 0;  // the bytes before cannot go on in unreadable ones
    return;
  }
  if (!(packet[kScramblingByte] & kPayloadBit)) return;
  if (s.Pending) FollowPending(s, packet, payload);
  const size_t data = SpsSearchStart(packet);
  const size_t reached = data < kPacketSize ? ReachSps(s, packet, data) : kNoField;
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

void EndSps(SpsSightings& s) {
  if (!s.Pending) return;
  s.Pending = false;
  TallyBoth(s, s.PendingCodec, SpsFate::kCounterGap, s.PendingAsked);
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
    case SpsFate::kEventBetween: return "continued into the next packet, but a tune or click came first";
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

std::string SpsShapeText(const SpsShape& shape) {
  std::string text = std::to_string(shape.Width) + "x" + std::to_string(shape.Height) + ", sample aspect ";
  if (DisplayAspect(shape) == 0) return text + "not stated";
  char display[32];
  const double aspect = DisplayAspect(shape);
  if (std::fabs(aspect / (16.0 / 9) - 1) <= video::kAspectTolerance)
    std::snprintf(display, sizeof display, "16:9");
  else if (std::fabs(aspect / (4.0 / 3) - 1) <= video::kAspectTolerance)
    std::snprintf(display, sizeof display, "4:3");
  else
    std::snprintf(display, sizeof display, "%.2f:1", aspect);
  return text + std::to_string(shape.Sample.Width) + ":" + std::to_string(shape.Sample.Height) + ", display " +
         display;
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

std::optional<SpsSuggestion> SuggestFromSps(const SpsSightings& s) {
  if (!s.First) {
    if (!s.FirstRead) return std::nullopt;
    return SpsSuggestion{"a sequence parameter set probe could not read", {}, "it is malformed"};
  }
  const SpsShape& shape = *s.First;
  SpsSuggestion suggestion{std::string(CodecName(shape.Codec)) + " " + SpsShapeText(shape), {}, {}};
  const double aspect = DisplayAspect(shape);
  // As for MPEG-2: the keyword for the aspect the video does not say now.
  const bool wide = aspect != 0 && std::fabs(aspect / (16.0 / 9) - 1) <= video::kAspectTolerance;
  const size_t wanted = WantedIndex(!wide);
  suggestion.Keyword = wide ? "4:3" : "16:9";
  suggestion.CannotWhy = CannotChangeText(s, !wide);
  const auto& fates = s.Fates[CodecIndex(shape.Codec)][wanted];
  if (fates[static_cast<size_t>(SpsFate::kSet)] == 0) suggestion.Keyword.clear();
  return suggestion;
}

}  // namespace ambrelt::host
