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
  // Every byte is in a packet, out of sync or trailing. With timestamped or
  // parity packets a packet spans 188 bytes (one alone, out of step with
  // the others) up to its stride, and a timestamp before the first packet
  // belongs to none.
  const uint64_t outside = counts.UnsyncedBytes + counts.TrailingBytes;
  const uint64_t frameBytes = counts.PacketStride - kPacketSize;
  if (frameBytes == 0 && counts.Packets * kPacketSize + outside != input.size()) std::abort();
  if (counts.Packets * kPacketSize + outside > input.size()) std::abort();
  if (counts.Packets * counts.PacketStride + outside + frameBytes < input.size()) std::abort();
  return 0;
}
