// The packet path on a realistic mix: mostly continuation packets of the
// registered PIDs, some PES starts, a few sequence headers.
#include <benchmark/benchmark.h>

#include <vector>

#include "patching/PacketPatcher.h"
#include "support/PacketBuilder.h"

namespace ambrelt {
namespace {

using testing::BuildPacket;
using testing::Packet;
using testing::PacketShape;

constexpr uint16_t kVpid = 0x100;
constexpr uint16_t kApid = 0x101;

// About one video PES start (with a sequence header) in 50 video packets and
// one audio PES start in 8 audio packets, in the proportions of a broadcast.
std::vector<Packet> Recording() {
  PacketShape video;
  video.pid = kVpid;
  PacketShape audio;
  audio.pid = kApid;
  audio.streamId = 0xC0;
  audio.sequenceHeader = false;
  PacketShape videoContinuation = video;
  videoContinuation.start = false;
  videoContinuation.pes = false;
  PacketShape audioContinuation = audio;
  audioContinuation.start = false;
  audioContinuation.pes = false;

  std::vector<Packet> packets;
  for (int gop = 0; gop < 64; ++gop) {
    packets.push_back(BuildPacket(video).bytes);
    for (int i = 1; i < 50; ++i) {
      packets.push_back(BuildPacket(videoContinuation).bytes);
      if (i % 6 == 0) packets.push_back(BuildPacket(i % 24 == 0 ? audio : audioContinuation).bytes);
    }
  }
  return packets;
}

void PatchRecording(benchmark::State& state, uint8_t flags, bool wait, bool enabled = true) {
  TChannelRecord entry{};
  entry.VPID = kVpid;
  entry.APID = kApid;
  entry.AC3 = kAc3IsAc3;
  entry.PatchFlags = flags;
  PacketSwitch packetSwitch;
  const std::vector<Packet> recording = Recording();
  std::vector<Packet> packets = recording;
  for (auto _ : state) {
    // Waiting ends at the first start; publish afresh so every pass starts waiting.
    PublishSelection(packetSwitch, &entry, enabled, wait);
    for (Packet& packet : packets) PatchPacket(packetSwitch, packet);
    benchmark::DoNotOptimize(packets.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets.size() * kPacketSize));
}

void BM_AspectAndRelabel(benchmark::State& state) { PatchRecording(state, kPatchAspect16x9 | kPatchAc3Pes, false); }
void BM_ScrambledFlag(benchmark::State& state) { PatchRecording(state, kPatchScrambledFlag | kPatchAspect16x9, true); }
void BM_SwitchedOff(benchmark::State& state) { PatchRecording(state, kPatchAspect16x9, false, false); }

BENCHMARK(BM_AspectAndRelabel);
BENCHMARK(BM_ScrambledFlag);
BENCHMARK(BM_SwitchedOff);

}  // namespace
}  // namespace ambrelt

BENCHMARK_MAIN();
