// The sequence parameter sets of H.264 and HEVC video as the plug-in meets
// them: found, read and planned by the same video functions, in the same
// packets, so the counts say what the plug-in does with each.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "packet/TsPacket.h"
#include "patching/VideoTrack.h"
#include "video/AspectEdit.h"

namespace ambrelt::host {

// Why an SPS keeps its aspect, or that it gets the wanted one; beyond the
// video layer's outcomes, what the packets do to the plug-in's attempt.
enum class SpsFate : uint8_t {
  kSet,                // the plug-in writes the wanted aspect
  kAlready,            // it shows the wanted aspect already
  kNoVui,
  kNoAspectInfo,
  kNoTableValue,       // a table value stands and only an Extended_SAR would show the wanted aspect
  kRatioTooLarge,
  kEscapeWouldChange,
  kCounterGap,         // its fields go on past the packet, and the next packet of the PID does not continue it
  kAcrossPackets,      // the aspect's bits straddle two packets: the first has passed
  kPastNextPacket,     // its fields up to the aspect run past the next packet too
  kNotAtPesStart,      // not the first SPS among the NAL units that open a video PES start packet
  kEventBetween,       // its fields go on past the packet, and a tune, click or stop came before the next one
  kMalformed,
  kCount,
};

constexpr size_t kSpsFates = static_cast<size_t>(SpsFate::kCount);
constexpr size_t kCodecs = 2;   // VideoCodec: H.264, HEVC
constexpr size_t kWanted = 2;   // 0: 16:9, 1: 4:3
constexpr size_t kNotAsked = kWanted;  // no 16:9 or 4:3 in force, or patching off

// The start code 00 00 01 and the longest NAL unit header (HEVC's two bytes):
// a shorter tail of a payload can hold no whole one.
constexpr size_t kNalStartSize = 5;

// What the first SPS read up to its aspect said.
struct SpsShape {
  video::VideoCodec Codec;
  uint32_t Width;
  uint32_t Height;
  video::Ratio Sample;  // {0, 0}: not stated
};

// The SPS that the plug-in's patcher met in the packet observed last, read
// up to its aspect as it arrived, and where its bytes lie: to be read again
// in the packet as the plug-in left it.
struct MetSps {
  video::VideoCodec Codec;
  video::SpsAspect Read;                    // as it arrived
  std::array<uint8_t, kPacketSize> Passed;  // its first bytes, from a packet that has passed
  size_t PassedLength;
  size_t Base;  // the rest of its bytes start at this byte of the packet
};

using SpsFateCounts = std::array<std::array<std::array<uint64_t, kSpsFates>, kWanted>, kCodecs>;

struct SpsSightings {
  // [codec][wanted][fate]: every SPS of the video, each counted once for each
  // aspect a keyword may want.
  SpsFateCounts Fates{};
  std::array<uint64_t, kCodecs> Seen{};  // SPSs in the video's NAL units, per codec
  // What a run's plug-in was asked when an SPS passed: a wanted index, or kNotAsked.
  size_t Asked = kNotAsked;
  // [codec][wanted][fate]: each SPS once, under the aspect asked when it passed.
  SpsFateCounts AskedFates{};
  std::array<uint64_t, kCodecs> NotAsked{};  // SPSs that passed while kNotAsked
  uint64_t AskedChanges = 0;                  // times AskAspect was called: one for each control call of the host
  std::optional<SpsShape> First;          // the first SPS read up to its aspect
  std::optional<video::SpsRead> FirstRead;  // how reading the first SPS ended
  // Bytes of the packet observed last that the plug-in may write for the
  // aspect (for either wanted aspect): where a change there is an aspect change.
  std::bitset<kPacketSize> AspectBytes;
  std::optional<MetSps> Met;  // the SPS met in the packet observed last, when read up to its aspect
  // The video as the plug-in's patcher steps through it, AskedChanges its count of control calls.
  VideoTrack Track;
  size_t PendingAsked = kNotAsked;  // Asked as the first packet of an SPS that the next one must continue passed
  // The codec the track last learnt the video to be: how SPSs elsewhere are told.
  std::optional<video::VideoCodec> StreamCodec;
  // The payload's last bytes not yet looked at, for a start code the packet's end cuts.
  std::array<uint8_t, kNalStartSize - 1> Tail{};
  uint8_t TailLength = 0;
};

// One packet of the video PID as it arrives; payload: its first payload byte;
// markedScrambled: the plug-in marked it, and learnt nothing from it.
void ObserveSps(SpsSightings& sightings, ConstTsPacket packet, size_t payload, bool markedScrambled = false);
// After every control call of the host (a tune, a click, a stop, a reload):
// what the plug-in asks of the SPSs from now on (a wanted index, or
// kNotAsked). The plug-in drops an SPS it was following then.
void AskAspect(SpsSightings& sightings, size_t asked);
// The watched video PID became another one: the codec is learnt anew and no
// bytes of the old PID's last packet run on; the counts so far stay.
void WatchAnotherPid(SpsSightings& sightings);
// The stream ended: an SPS still waiting for its next packet stays as it was.
void EndSps(SpsSightings& sightings);

// The SPS met, read again from packet (its 188 bytes, after the plug-in had
// it), with the bytes that passed before it as they were.
video::SpsAspect ReadMetAgain(const MetSps& met, const uint8_t* packet);

size_t WantedIndex(bool wide);
size_t CodecIndex(video::VideoCodec codec);
const char* CodecName(video::VideoCodec codec);  // "H.264", "HEVC"
const char* CodecKey(video::VideoCodec codec);   // "h264", "hevc"
// "no VUI", ...; and the JSON key "no_vui", ...
std::string FateText(SpsFate fate);
const char* FateKey(SpsFate fate);

// The first SPS and what the plug-in would do with its like for the aspect
// it does not show: "H.264 720x576, sample aspect 12:11, display 4:3", and
// the keyword to suggest ("16:9"), or why none can change it in place.
struct SpsSuggestion {
  std::string Shape;
  std::string Keyword;    // empty when there is nothing to suggest
  std::string CannotWhy;  // empty when the plug-in sets every SPS seen
  std::string OfflineFix;  // with no keyword to suggest: OfflineFixText for the aspect the video does not show
};
std::optional<SpsSuggestion> SuggestFromSps(const SpsSightings& sightings);
// Where the plug-in can change none of the SPSs: the remux that writes the
// aspect offline, "to fix it offline: ffmpeg -i in.ts -c copy -bsf:v
// h264_metadata=sample_aspect_ratio=16/11 out.ts", its value the one the
// plug-in's chooser takes for the first SPS's size. Empty when the first SPS
// was not read or no ratio fits.
std::string OfflineFixText(const SpsSightings& sightings, bool wide);
// "2 of 5 sequence parameter sets can take 16:9 in place; the others cannot:
// 3 no VUI (...)", over the codec whose SPSs were seen; empty when the plug-in
// sets them all, or had them already.
std::string CannotChangeText(const SpsSightings& sightings, bool wide);

// "720x576, sample aspect 12:11, display 4:3"; empty without a first SPS.
std::string SpsShapeText(const SpsShape& shape);
// "12:11 (display 4:3)"; "not stated" without a sample aspect.
std::string SampleAspectText(const SpsShape& shape);
// "16:9", "4:3" (within the plug-in's tolerance), else "2.21:1"; empty when the sample aspect is not stated.
std::string DisplayAspectName(const SpsShape& shape);
// The display aspect of the shape; 0 when the sample aspect is not stated.
double DisplayAspect(const SpsShape& shape);

}  // namespace ambrelt::host
