// H.264 and HEVC video as it reaches the patcher: an access unit that opens
// with a PES header and carries an SPS, cut into 188-byte packets of one PID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/PacketBuilder.h"

namespace ambrelt::testing {

inline std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A PES header with PES_header_data_length 5, an access unit delimiter of
// the SPS's codec, the SPS (hex of its NAL unit), then a PPS and slice bytes.
inline std::vector<uint8_t> AccessUnit(const char* sps, uint8_t streamId = 0xE0) {
  std::vector<uint8_t> es = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
  const std::vector<uint8_t> nal = Hex(sps);
  const bool hevc = (nal[0] >> 1) == 33;
  const std::vector<uint8_t> aud = hevc ? Hex("0000000146015000000001") : Hex("0000000109f000000001");
  es.insert(es.end(), aud.begin(), aud.end());
  es.insert(es.end(), nal.begin(), nal.end());
  const std::vector<uint8_t> pps = hevc ? Hex("000000014401c172b46240") : Hex("0000000168ebe3cb22c0");
  es.insert(es.end(), pps.begin(), pps.end());
  es.resize(es.size() + 200, 0xAA);
  return es;
}

// The stream in packets of pid, continuity counters from counter on: the
// first starts the PES packet after an adaptation field of adaptation bytes
// (none when 0).
inline std::vector<Packet> VideoPackets(const std::vector<uint8_t>& es, uint16_t pid, uint8_t adaptation,
                                        uint8_t counter = 7) {
  std::vector<Packet> packets;
  size_t at = 0;
  while (at < es.size()) {
    Packet p;
    p.fill(0xFF);
    const bool first = packets.empty();
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x10 | ((counter + packets.size()) & 0x0F));
    size_t offset = 4;
    if (first && adaptation > 0) {
      p[3] |= 0x20;
      p[4] = static_cast<uint8_t>(adaptation - 1);
      if (adaptation > 1) p[5] = 0x00;
      offset += adaptation;
    }
    for (; offset < p.size() && at < es.size(); ++offset) p[offset] = es[at++];
    packets.push_back(p);
  }
  return packets;
}

}  // namespace ambrelt::testing
