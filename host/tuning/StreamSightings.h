// What the packets of one elementary stream show, for probe: the PES stream
// ids, whether the audio payload is AC-3, and the first MPEG video sequence header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packet/TsPacket.h"

namespace ambrelt::host {

// The start of an MPEG-1/2 video sequence header.
struct SequenceHeader {
  uint16_t Width = 0;          // 12 bits
  uint16_t Height = 0;         // 12 bits
  uint8_t AspectCode = 0;      // aspect_ratio_information, 4 bits: 2 is 4:3, 3 is 16:9
  uint8_t FrameRateCode = 0;   // frame_rate_code, 4 bits
};

struct StreamSightings {
  uint64_t Packets = 0;
  uint64_t PesStarts = 0;
  std::vector<uint8_t> StreamIds;  // distinct, in the order first seen
  uint64_t PayloadChecked = 0;     // PES starts whose payload's first two bytes lie in their packet
  uint64_t Ac3Payloads = 0;        // of those, payloads that open with the AC-3 sync word 0x0B77
  uint64_t SequenceHeadersAtPesStart = 0;  // PES starts whose payload is a sequence header: what the aspect patch edits
  uint64_t SequenceHeaders = 0;            // every sequence header, found across packet boundaries
  uint16_t AspectCodesSeen = 0;            // bit N set when a sequence header said aspect code N
  std::optional<SequenceHeader> FirstSequenceHeader;
  // The last bytes of the stream so far, for a sequence header split across packets.
  std::vector<uint8_t> Carry;
};

// Adds one packet of the stream. Sequence headers are looked for and counted
// only when lookForSequenceHeader (MPEG video).
void Observe(StreamSightings& sightings, ConstTsPacket packet, bool lookForSequenceHeader);

// True when the sequence headers seen disagree on the aspect ratio.
bool MixedAspect(const StreamSightings& sightings);
// "4:3", or "mixed (4:3, 16:9)" when the headers disagree; empty when none was seen.
std::string AspectSeenText(const StreamSightings& sightings);
// "1 of 34 sequence headers open a PES packet; the other 33 do not, and the
// plug-in leaves them as they are". Empty when no header was seen.
std::string SequenceHeadersText(const StreamSightings& sightings);

// "4:3", "16:9", "1:1", "2.21:1", or "code N" for a reserved value.
std::string AspectName(uint8_t aspectCode);
// Frames per second of frame_rate_code ("25", "29.97"), or "code N".
std::string FrameRateName(uint8_t frameRateCode);

}  // namespace ambrelt::host
