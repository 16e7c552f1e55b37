// What the packets of one elementary stream show, for probe: the PES stream
// ids, whether the audio payload is AC-3, and the first MPEG video sequence header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/tuning/SpsSightings.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

// The start of an MPEG-1/2 video sequence header.
struct SequenceHeader {
  uint16_t Width = 0;          // 12 bits
  uint16_t Height = 0;         // 12 bits
  uint8_t AspectCode = 0;      // aspect_ratio_information, 4 bits: 2 is 4:3, 3 is 16:9
  uint8_t FrameRateCode = 0;   // frame_rate_code, 4 bits
};

// PES starts a scan sees of a stream before it may stop early: enough to tell its payloads.
constexpr uint64_t kPesStartsToSee = 16;

// A position in a stream's payload bytes that is not known.
constexpr uint64_t kNoPosition = UINT64_MAX;

struct StreamSightings {
  uint64_t Packets = 0;
  uint64_t PesStarts = 0;
  std::vector<uint8_t> StreamIds;  // distinct, in the order first seen
  uint64_t PayloadChecked = 0;     // PES starts whose payload's first two bytes lie in their packet
  uint64_t Ac3Payloads = 0;        // of those, payloads that open with the sync word 0x0B77 and no E-AC-3 bsid
  uint64_t Eac3Payloads = 0;       // payloads that open with an E-AC-3 frame: sync word 0x0B77, bsid 11 to 16
  uint64_t AdtsPayloads = 0;       // payloads that open with an ADTS (AAC) header: 12 bits of sync, layer 0
  uint64_t ScrambledPackets = 0;   // packets whose transport_scrambling_control is not 0: their payload is noise
  // Every sequence header, found across packet boundaries, and where each lies.
  uint64_t SequenceHeaders = 0;
  uint64_t SequenceHeadersReachable = 0;  // starts a video PES packet's payload, aspect byte in the same packet:
                                          // the only ones the aspect patch edits
  uint64_t SequenceHeadersCut = 0;        // starts the payload, but the packet ends before its aspect byte
  // The rest lie inside a PES packet, after other bytes of its payload.
  std::array<uint64_t, 16> ReachableAspects{};  // reachable headers by aspect code, as they arrived
  uint16_t AspectCodesSeen = 0;                 // bit N set when a sequence header said aspect code N
  std::optional<SequenceHeader> FirstSequenceHeader;
  // The last bytes of the stream so far, for a sequence header split across packets.
  std::vector<uint8_t> Carry;
  uint64_t PayloadBytes = 0;        // payload bytes of the stream so far: positions below count in them
  uint64_t PesPayloadAt = kNoPosition;       // where the latest PES packet's payload starts (kNoPosition: unknown)
  uint64_t ReachableAt = kNoPosition;        // the same, when a sequence header there is reachable (else kNoPosition)
  SpsSightings Sps;                 // H.264 and HEVC sequence parameter sets, as the plug-in meets them
  // Active format descriptions (the DTG1 user data of MPEG-2 and of H.264's
  // registered-user-data SEI) by active_format code, when watched for.
  std::array<uint64_t, 16> AfdCodes{};
};

// The stream id of the PES packet that starts in packet; none when no PES packet starts there.
std::optional<uint8_t> PesStreamId(ConstTsPacket packet);

// Adds one packet of the stream, as it was before the plug-in had it.
// Sequence headers and parameter sets are looked for and counted only when
// lookForSequenceHeader (video); markedScrambled: the plug-in marked the packet.
void Observe(StreamSightings& sightings, ConstTsPacket packet, bool lookForSequenceHeader,
             bool markedScrambled = false);

// The watched PID became another one (a tune to another channel): what goes
// on from one packet to the next starts afresh; the counts so far stay.
void WatchAnotherPid(StreamSightings& sightings);

// Looks for active format descriptions in the packet's payload from its byte
// payload on: "DTG1" right after an MPEG-2 user-data start code, or after
// H.264's ITU-T T.35 code for the UK (0xB5 0x0031); each counted by code.
// A description the packet's end cuts is not counted.
void ObserveAfd(StreamSightings& sightings, ConstTsPacket packet);
uint64_t AfdCount(const StreamSightings& sightings);

// True when the sequence headers seen disagree on the aspect ratio.
bool MixedAspect(const StreamSightings& sightings);
// "4:3", or "mixed (4:3, 16:9)" when the headers disagree; empty when none was seen.
std::string AspectSeenText(const StreamSightings& sightings);
// Sequence headers inside a PES packet, after other bytes of its payload.
uint64_t SequenceHeadersInside(const StreamSightings& sightings);
// "6 of 21 sequence headers are within the plug-in's reach (...); the plug-in
// leaves the other 15 as they are: 15 cut by the packet's end (...)". Empty
// when no header was seen.
std::string SequenceHeadersText(const StreamSightings& sightings);
// "0 of 16 PES payloads open with an AC-3 frame (sync word 0x0B77)", and how
// many with an E-AC-3 frame when any does. Empty when no payload was checked.
std::string Ac3PayloadsText(const StreamSightings& sightings);
// "the video is scrambled: the plug-in sees no header to change (1500 of 1500
// packets ...)". Empty when no packet was scrambled.
std::string ScrambledText(const StreamSightings& sightings, const char* what);

// "4:3", "16:9", "1:1", "2.21:1", or "code N" for a reserved value.
std::string AspectName(uint8_t aspectCode);
// Frames per second of frame_rate_code ("25", "29.97"), or "code N".
std::string FrameRateName(uint8_t frameRateCode);

}  // namespace ambrelt::host
