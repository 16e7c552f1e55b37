// A PAT and a PMT, each one section in one 188-byte packet, with the
// checksum a demultiplexer verifies: tables for tests that follow a channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ambrelt::testing {

// The MPEG-2 section checksum: CRC-32, polynomial 0x04C11DB7, not reflected,
// no final inversion.
inline uint32_t SectionCrc(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

struct PsiEntry {
  uint16_t Number;  // a PAT's program_number, a PMT's stream_type
  uint16_t Pid;
};

// table_id, the 16 bits after section_length, then the entries' loop: the
// section in a packet of pid that starts it (pointer_field 0), 0xFF after.
inline std::vector<uint8_t> SectionPacket(uint16_t pid, uint8_t cc, uint8_t tableId, uint16_t idExtension,
                                          const std::vector<uint8_t>& beforeLoop,
                                          const std::vector<uint8_t>& loop, uint8_t version = 0) {
  // version_number (5 bits) between two reserved bits and current_next_indicator 1.
  const auto versionByte = static_cast<uint8_t>(0xC1 | ((version & 0x1F) << 1));
  std::vector<uint8_t> section = {tableId, 0, 0, static_cast<uint8_t>(idExtension >> 8),
                                  static_cast<uint8_t>(idExtension), versionByte, 0, 0};
  section.insert(section.end(), beforeLoop.begin(), beforeLoop.end());
  section.insert(section.end(), loop.begin(), loop.end());
  // section_length counts the bytes after it, the checksum's four included.
  const size_t length = section.size() - 3 + 4;
  section[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
  section[2] = static_cast<uint8_t>(length);
  const uint32_t crc = SectionCrc(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));

  std::vector<uint8_t> packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>(0x40 | (pid >> 8));  // a payload unit starts
  packet[2] = static_cast<uint8_t>(pid);
  packet[3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
  packet[4] = 0;  // pointer_field
  std::copy(section.begin(), section.end(), packet.begin() + 5);
  return packet;
}

// 13 bits of a PID after 3 reserved bits set.
inline void PushPid(std::vector<uint8_t>& bytes, uint16_t pid) {
  bytes.push_back(static_cast<uint8_t>(0xE0 | (pid >> 8)));
  bytes.push_back(static_cast<uint8_t>(pid));
}

// The PAT of transport stream tsid: each entry a programme and its PMT's PID.
inline std::vector<uint8_t> PatPacket(uint16_t tsid, std::initializer_list<PsiEntry> programmes, uint8_t cc = 0,
                                      uint8_t version = 0) {
  std::vector<uint8_t> loop;
  for (const PsiEntry& programme : programmes) {
    loop.push_back(static_cast<uint8_t>(programme.Number >> 8));
    loop.push_back(static_cast<uint8_t>(programme.Number));
    PushPid(loop, programme.Pid);
  }
  return SectionPacket(0, cc, 0x00, tsid, {}, loop, version);
}

// The PMT of programme sid on pid: PCR on the first stream, each entry a
// stream type and its PID, no descriptors.
inline std::vector<uint8_t> PmtPacket(uint16_t pid, uint16_t sid, std::initializer_list<PsiEntry> streams,
                                      uint8_t cc = 0, uint8_t version = 0) {
  std::vector<uint8_t> beforeLoop;
  PushPid(beforeLoop, streams.begin()->Pid);  // PCR_PID
  beforeLoop.insert(beforeLoop.end(), {0xF0, 0x00});  // program_info_length 0
  std::vector<uint8_t> loop;
  for (const PsiEntry& stream : streams) {
    loop.push_back(static_cast<uint8_t>(stream.Number));
    PushPid(loop, stream.Pid);
    loop.insert(loop.end(), {0xF0, 0x00});  // ES_info_length 0
  }
  return SectionPacket(pid, cc, 0x02, sid, beforeLoop, loop, version);
}

}  // namespace ambrelt::testing
