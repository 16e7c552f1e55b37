// Fuzzes the video track's two promises. Once MPEG-2 video has shown itself
// on VPID (a picture coding extension), no packet of the PID changes but in a
// sequence header's aspect nibble, whatever the bytes: PES starts with any
// slice codes, the 4-byte start code, NAL-like bytes. And a real sequence
// parameter set (the shared fixtures) at a PES start of video nothing is
// known of yet changes exactly as planned, wherever the packet's other
// fields put it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patching/PacketPatcher.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"
#include "video/AspectEdit.h"
#include "video/SampleAspect.h"

using namespace ambrelt;

namespace {

constexpr uint16_t kVpid = 0x100;
constexpr size_t kMaxPackets = 4;

TChannelRecord Entry(uint8_t choice) {
  TChannelRecord entry{};
  entry.VPID = kVpid;
  entry.PatchFlags = (choice & 1) ? kPatchAspect16x9 : kPatchAspect4x3;
  return entry;
}

// A packet of VPID from 188 fuzz bytes: its PID forced, not scrambled, with a payload.
std::vector<uint8_t> OnVpid(const uint8_t* bytes) {
  std::vector<uint8_t> packet(bytes, bytes + kPacketSize);
  packet[0] = kSyncByte;
  packet[1] = static_cast<uint8_t>((packet[1] & (kTransportErrorBit | kPayloadUnitStartBit)) | (kVpid >> 8));
  packet[2] = static_cast<uint8_t>(kVpid);
  packet[3] = static_cast<uint8_t>((packet[3] & ~kScramblingMask) | kPayloadBit);
  return packet;
}

void MpegTwoKnown(uint8_t choice, const uint8_t* data, size_t count) {
  const TChannelRecord entry = Entry(choice);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  std::vector<uint8_t> extension(kPacketSize, 0xFF);
  const uint8_t head[] = {kSyncByte, kVpid >> 8, kVpid & 0xFF, 0x10, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0x01};
  std::copy(std::begin(head), std::end(head), extension.begin());
  PatchPacket(packetSwitch, TsPacket(extension.data(), kPacketSize));
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> before = OnVpid(data + i * kPacketSize);
    std::vector<uint8_t> after = before;
    const size_t aspect = SequenceAspectOffset(ConstTsPacket(before.data(), kPacketSize));
    PatchPacket(packetSwitch, TsPacket(after.data(), kPacketSize));
    for (size_t at = 0; at < kPacketSize; ++at) {
      if (after[at] == before[at]) continue;
      if (at != aspect || ((after[at] ^ before[at]) & video::kFrameRateMask) != 0) std::abort();
    }
  }
}

void RealSpsUnknownKind(uint8_t choice, const uint8_t* data, size_t size) {
  static const char* const kFixtures[] = {testing::kSpsX264Interlaced, testing::kSpsX264Cropped,
                                          testing::kSpsX264Extended,   testing::kSpsX264Chroma444,
                                          testing::kSpsMadePocType1,   testing::kSpsX265SubLayers,
                                          testing::kSpsX265Cropped,    testing::kSpsMadeHevc};
  if (size < 4) return;
  const std::vector<uint8_t> sps = testing::Hex(kFixtures[data[0] % std::size(kFixtures)]);
  const uint8_t adaptation = data[1] % 64;       // 0: none
  const uint8_t headerLength = data[2] % 16;     // PES_header_data_length
  const bool delimiter = data[3] & 1;
  std::vector<uint8_t> packet(kPacketSize);
  for (size_t i = 0; i < kPacketSize; ++i) packet[i] = 4 + i < size ? data[4 + i] : 0x5C;
  // Bytes after the SPS hold no start code but the one placed after it.
  for (size_t i = 2; i < kPacketSize; ++i)
    if (packet[i] == 0x01 && packet[i - 1] == 0x00 && packet[i - 2] == 0x00) packet[i] = 0x02;
  packet[0] = kSyncByte;
  packet[1] = kPayloadUnitStartBit | (kVpid >> 8);
  packet[2] = kVpid & 0xFF;
  packet[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | (data[3] >> 4));
  size_t at = 4;
  if (adaptation) {
    packet[4] = adaptation;
    packet[5] = 0x00;
    at = 5 + adaptation;
  }
  const bool hevc = (sps[0] >> 1) == 33;
  std::vector<uint8_t> es = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, headerLength};
  es.resize(es.size() + headerLength, 0xFF);
  if (delimiter) {
    const std::vector<uint8_t> aud = testing::Hex(hevc ? "0000000146015000" : "0000000109f000");
    es.insert(es.end(), aud.begin(), aud.end());
  }
  for (uint8_t byte : {0x00, 0x00, 0x00, 0x01}) es.push_back(byte);
  const size_t spsAt = at + es.size() + (hevc ? 2 : 1);  // its payload, past the NAL unit header
  es.insert(es.end(), sps.begin(), sps.end());
  for (uint8_t byte : {0x00, 0x00, 0x00, 0x01, 0x68}) es.push_back(byte);
  if (at + es.size() > kPacketSize) return;  // the SPS whole in the packet only
  std::copy(es.begin(), es.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));

  std::vector<uint8_t> expected = packet;
  const video::Ratio wanted = (choice & 1) ? video::kDisplay16x9 : video::kDisplay4x3;
  const video::AspectPlan plan = video::PlanSpsAspect(
      video::EscapedBytes{std::span<const uint8_t>(packet.data() + spsAt, kPacketSize - spsAt), {}}, 0,
      hevc ? video::VideoCodec::kHevc : video::VideoCodec::kH264, wanted);
  if (plan.Outcome == video::AspectOutcome::kChange)
    for (size_t i = 0; i < plan.EditCount; ++i) expected[spsAt + plan.Edits[i].At] = plan.Edits[i].Value;

  const TChannelRecord entry = Entry(choice);
  PacketSwitch packetSwitch;
  PublishSelection(packetSwitch, &entry, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
  PatchPacket(packetSwitch, TsPacket(packet.data(), kPacketSize));
  if (packet != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  if (choice & 2) {
    RealSpsUnknownKind(choice, data + 1, size - 1);
    return 0;
  }
  const size_t count = std::min((size - 1) / kPacketSize, kMaxPackets);
  MpegTwoKnown(choice, data + 1, count);
  return 0;
}
