// The packet patcher from the payload of a PES start on; the steps before it
// are inline in the header.
#include "patching/PacketPatcher.h"

#include "packet/PesFields.h"

namespace ambrelt {

void PatchPesStart(PacketSwitch& packetSwitch, uint64_t word, TsPacket packet) {
  const SwitchFields fields = DecodeSwitch(word);
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField) return;

  const size_t streamId = StreamIdOffset(payload);
  if (fields.Wait) {
    if (!HasPesPrefix(packet, payload) || !IsCleanPesStartId(packet[streamId])) {
      MarkScrambled(packet);
      return;
    }
    EndWaitForPesStart(packetSwitch, word);
  } else if (!HasPesPrefix(packet, payload)) {
    return;
  }

  const uint16_t pid = Pid(packet);
  if (pid == fields.Vpid) {
    if (fields.Flags & kPatchAspectMask) PatchVideoAspect(packetSwitch, word, packet);
    return;
  }
  if (pid == fields.Apid && (fields.Flags & kPatchAc3Pes) && fields.Ac3Low == kAc3IsAc3)
    packet[streamId] = kStreamIdPrivate1;
}

}  // namespace ambrelt
