// Fuzzes the host's packet loop with damaged streams read in pieces of any
// size: every byte comes out unchanged when the callbacks change nothing, and
// only packets that start with a sync byte reach a callback.
#include <cstdint>
#include <cstdlib>

#include "host/play/PacketLoop.h"
#include "packet/TsPacket.h"
#include "support/MemoryStreams.h"

using namespace ambrelt;

namespace {

bool AMBRELT_WINAPI CheckPacket(uint8_t* packet) {
  if (packet[0] != kSyncByte) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] * 7;
  host::PidRouter router;
  // A few routed PIDs, chosen by the input.
  for (uint16_t pid : {uint16_t{0}, uint16_t{data[1]}, uint16_t{0x100}, uint16_t{0x1FFF}})
    router.Routes[pid] = &CheckPacket;
  const testing::Bytes input(data + 2, data + size);
  testing::MemorySource source(input, chunk);
  testing::MemorySink sink;
  const host::StreamCounts counts = host::PlayStream(source, sink, router, host::ActionSchedule{}, nullptr);
  if (sink.bytes != input || counts.Bytes != input.size()) std::abort();
  if (counts.Routed > counts.Packets) std::abort();
  if (counts.Packets * kPacketSize + counts.UnsyncedBytes + counts.TrailingBytes != input.size()) std::abort();
  return 0;
}
