// The packet patcher from the payload of a PES start on; the steps before it
// are inline in the header.
#include "patching/PacketPatcher.h"

#include "packet/PesFields.h"

namespace ambrelt {

namespace {

// The stream ids whose PES start ends the wait for a clean start.
bool EndsWait(uint8_t streamId) {
  return IsAudioStreamId(streamId) || IsVideoStreamId(streamId) || streamId == kStreamIdPrivate1;
}

// An MPEG-2 sequence header right after the PES header gets the aspect code;
// any other payload may hold an H.264 or HEVC sequence parameter set.
void RewriteAspect(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet, size_t streamId, uint8_t flags) {
  if ((flags & kPatchAspectMask) == 0) return;
  if (!IsVideoStreamId(packet[streamId])) return;
  const size_t data = PesDataOffset(packet, streamId);
  if (data == kNoField) return;
  const size_t at = AspectByteOffset(packet, streamId);
  if (at == kNoField) {
    if (data < kPacketSize) PatchSpsAspect(packetSwitch, word, packet, data);
    return;
  }
  const uint8_t code = (flags & kPatchAspect16x9) ? kAspectCode16x9 : kAspectCode4x3;
  packet[at] = static_cast<uint8_t>((code << kAspectShift) | (packet[at] & kFrameRateMask));
}

}  // namespace

void PatchPesStart(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  const SwitchFields fields = DecodeSwitch(word);
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField) return;

  const size_t streamId = StreamIdOffset(payload);
  if (fields.Wait) {
    if (!HasPesPrefix(packet, payload) || !EndsWait(packet[streamId])) {
      MarkScrambled(packet);
      return;
    }
    EndWaitForPesStart(packetSwitch, word);
  } else if (!HasPesPrefix(packet, payload)) {
    return;
  }

  const uint16_t pid = Pid(packet);
  if (pid == fields.Vpid) {
    RewriteAspect(packetSwitch, word, packet, streamId, fields.Flags);
    return;
  }
  if (pid == fields.Apid && (fields.Flags & kPatchAc3Pes) && fields.Ac3Low == kAc3IsAc3)
    packet[streamId] = kStreamIdPrivate1;
}

}  // namespace ambrelt
