// Fuzzes the packet patcher: any selection, one or two packets of 188 bytes
// (the second may continue an SPS the first began). Each packet lies in a
// block of exactly 188 bytes, so the address sanitizer sees every access
// outside it. The patcher changes byte 3 only by the scrambling mark, never
// more than the bytes of one edit (one byte, or an SPS's aspect fields), and
// patching the result again under the same selection changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "patching/PacketPatcher.h"
#include "video/AspectEdit.h"

using namespace ambrelt;

namespace {

constexpr size_t kSelectionBytes = 7;  // flags, AC3, switches, VPID (2), APID (2)
constexpr size_t kMaxPackets = 2;

struct Packets {
  std::unique_ptr<uint8_t[]> Bytes[kMaxPackets];
  size_t Count = 0;
};

Packets Copy(const uint8_t* data, size_t count) {
  Packets packets;
  packets.Count = count;
  for (size_t i = 0; i < count; ++i) {
    packets.Bytes[i] = std::make_unique<uint8_t[]>(kPacketSize);
    std::memcpy(packets.Bytes[i].get(), data + i * kPacketSize, kPacketSize);
  }
  return packets;
}

// The packets in order, under one selection published afresh.
void PatchAll(const TChannelRecord* entry, bool enabled, bool wait, Packets& packets) {
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, entry, enabled, wait);
  for (size_t i = 0; i < packets.Count; ++i) PatchPacket(packetSwitch, TsPacket(packets.Bytes[i].get(), kPacketSize));
}

void CheckEdit(const uint8_t* before, const uint8_t* after) {
  size_t changed = 0;
  for (size_t i = 0; i < kPacketSize; ++i) changed += after[i] != before[i];
  if (changed > video::kMaxByteEdits) std::abort();
  if (after[3] != before[3] && (after[3] != (before[3] | kScrambledMark) || changed > 1)) std::abort();
  if (after[0] != before[0] || after[1] != before[1] || after[2] != before[2]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSelectionBytes + kPacketSize) return 0;
  const size_t count = (size - kSelectionBytes) / kPacketSize < kMaxPackets ? 1 : kMaxPackets;
  TChannelRecord entry{};
  entry.PatchFlags = data[0] & 0x0F;
  entry.AC3 = data[1];
  const bool enabled = data[2] & 1, wait = data[2] & 2;
  // PIDs taken from the first packet itself half the time, so that the branches are reached.
  const uint8_t* packetBytes = data + kSelectionBytes;
  const uint16_t ownPid = Pid(ConstTsPacket(packetBytes, kPacketSize));
  entry.VPID = (data[2] & 4) ? ownPid : static_cast<uint16_t>(data[3] | data[4] << 8);
  entry.APID = (data[2] & 8) ? ownPid : static_cast<uint16_t>(data[5] | data[6] << 8);
  const TChannelRecord* active = (data[2] & 16) ? nullptr : &entry;

  Packets once = Copy(packetBytes, count);
  PatchAll(active, enabled, wait, once);
  for (size_t i = 0; i < count; ++i) CheckEdit(packetBytes + i * kPacketSize, once.Bytes[i].get());

  Packets twice = Copy(packetBytes, count);
  for (size_t i = 0; i < count; ++i) std::memcpy(twice.Bytes[i].get(), once.Bytes[i].get(), kPacketSize);
  PatchAll(active, enabled, wait, twice);
  for (size_t i = 0; i < count; ++i) {
    if (std::memcmp(twice.Bytes[i].get(), once.Bytes[i].get(), kPacketSize) != 0) std::abort();
  }
  return 0;
}
