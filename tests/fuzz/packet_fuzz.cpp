// Fuzzes the packet patcher: any selection, any 188 bytes. The address
// sanitizer sees every access outside the packet; the patcher may change
// at most one byte, and byte 3 only by setting the scrambling mark.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "patching/PacketPatcher.h"

using namespace ambrelt;

namespace {
constexpr size_t kSelectionBytes = 7;  // flags, AC3, switches, VPID (2), APID (2)
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSelectionBytes + kPacketSize) return 0;
  TChannelRecord entry{};
  entry.PatchFlags = data[0] & 0x0F;
  entry.AC3 = data[1];
  const bool enabled = data[2] & 1, wait = data[2] & 2;
  // PIDs taken from the packet itself half the time, so that the branches are reached.
  const uint8_t* packetBytes = data + kSelectionBytes;
  const uint16_t ownPid = Pid(ConstTsPacket(packetBytes, kPacketSize));
  entry.VPID = (data[2] & 4) ? ownPid : static_cast<uint16_t>(data[3] | data[4] << 8);
  entry.APID = (data[2] & 8) ? ownPid : static_cast<uint16_t>(data[5] | data[6] << 8);

  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, (data[2] & 16) ? nullptr : &entry, enabled, wait);
  const auto packet = std::make_unique<uint8_t[]>(kPacketSize);
  std::memcpy(packet.get(), packetBytes, kPacketSize);
  PatchPacket(packetSwitch, TsPacket(packet.get(), kPacketSize));

  size_t changed = 0;
  for (size_t i = 0; i < kPacketSize; ++i) changed += packet[i] != packetBytes[i];
  if (changed > 1) std::abort();
  if (packet[3] != packetBytes[3] && packet[3] != (packetBytes[3] | kScrambledMark)) std::abort();
  return 0;
}
