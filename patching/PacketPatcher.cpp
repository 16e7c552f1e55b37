// The packet patcher from the payload of a PES start on; the steps before it
// are inline in the header.
#include "patching/PacketPatcher.h"

namespace ambrelt {

namespace {

// Limits that keep every access inside the packet.
constexpr size_t kLastPayloadOffset = 184;      // off + 3 <= 187 for the PES prefix and stream id
constexpr size_t kLastHeaderLengthOffset = 187; // the PES_header_data_length byte itself
constexpr size_t kLastSequenceHeaderOffset = 180;  // pay + 7 <= 187 for the aspect byte

// The stream ids whose PES start ends the wait for a clean start.
bool EndsWait(uint8_t streamId) {
  return IsAudioStreamId(streamId) || IsVideoStreamId(streamId) || streamId == kStreamIdPrivate1;
}

void RewriteAspect(TsPacket packet, size_t streamId, uint8_t flags) {
  if ((flags & kPatchAspectMask) == 0) return;
  if (!IsVideoStreamId(packet[streamId])) return;
  const size_t headerLength = streamId + kPesHeaderLengthFromStreamId;
  if (headerLength > kLastHeaderLengthOffset) return;
  const size_t payload = headerLength + packet[headerLength] + 1;
  if (payload > kLastSequenceHeaderOffset) return;
  if (!HasPesPrefix(packet, payload) || packet[payload + kPesPrefixSize] != kSequenceHeaderCode) return;
  const uint8_t code = (flags & kPatchAspect16x9) ? kAspectCode16x9 : kAspectCode4x3;
  uint8_t& aspect = packet[payload + kAspectByteFromSequenceHeader];
  aspect = static_cast<uint8_t>((code << kAspectShift) | (aspect & kFrameRateMask));
}

}  // namespace

void PatchPesStart(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  const PacketSelection selection = DecodeSwitch(word);
  size_t offset = kTsHeaderSize;
  if (packet[3] & kAdaptationBit) {
    offset = kTsHeaderSize + 1 + AdaptationFieldLength(packet);
    if (offset > kLastPayloadOffset) return;
  }

  const size_t streamId = offset + kPesPrefixSize;
  if (selection.Wait) {
    if (!HasPesPrefix(packet, offset) || !EndsWait(packet[streamId])) {
      MarkScrambled(packet);
      return;
    }
    EndWaitForPesStart(packetSwitch, word);
  } else if (!HasPesPrefix(packet, offset)) {
    return;
  }

  const uint16_t pid = Pid(packet);
  if (pid == selection.Vpid) {
    RewriteAspect(packet, streamId, selection.Flags);
    return;
  }
  if (pid == selection.Apid && (selection.Flags & kPatchAc3Pes) && selection.Ac3Low == kAc3IsAc3)
    packet[streamId] = kStreamIdPrivate1;
}

}  // namespace ambrelt
