// The packet path on a realistic mix: mostly continuation packets of the
// registered PIDs, some PES starts, a few sequence headers (MPEG-2) or
// sequence parameter sets (H.264). bench/packet_instructions.sh counts the
// instructions per packet of one pass with callgrind.
#include <benchmark/benchmark.h>

#include <vector>

#include "patching/PacketPatcher.h"
#include "support/PacketBuilder.h"
#include "support/SpsFixtures.h"
#include "support/VideoStream.h"

namespace ambrelt {
namespace {

using testing::BuildPacket;
using testing::Packet;
using testing::PacketShape;

constexpr uint16_t kVpid = 0x100;
constexpr uint16_t kApid = 0x101;

// 64 pictures of 50 video packets each, the first one start(picture), with
// an audio packet after every sixth (a PES start every fourth of those): the
// proportions of a broadcast.
template <typename StartOf>
std::vector<Packet> Broadcast(StartOf start) {
  PacketShape audio;
  audio.pid = kApid;
  audio.streamId = 0xC0;
  audio.sequenceHeader = false;
  PacketShape videoContinuation;
  videoContinuation.pid = kVpid;
  videoContinuation.start = false;
  videoContinuation.pes = false;
  PacketShape audioContinuation = audio;
  audioContinuation.start = false;
  audioContinuation.pes = false;

  std::vector<Packet> packets;
  for (int picture = 0; picture < 64; ++picture) {
    packets.push_back(start(picture));
    for (int i = 1; i < 50; ++i) {
      packets.push_back(BuildPacket(videoContinuation).bytes);
      if (i % 6 == 0) packets.push_back(BuildPacket(i % 24 == 0 ? audio : audioContinuation).bytes);
    }
  }
  return packets;
}

// MPEG-2: every picture's PES start with a sequence header.
std::vector<Packet> Recording() {
  PacketShape video;
  video.pid = kVpid;
  const Packet start = BuildPacket(video).bytes;
  return Broadcast([&](int) { return start; });
}

// H.264: a key frame's PES start (an access unit delimiter, the SPS, a PPS)
// every 12 pictures, the others an access unit delimiter and a slice.
std::vector<Packet> H264Recording() {
  const Packet keyStart = testing::VideoPackets(testing::AccessUnit(testing::kSpsX264Interlaced), kVpid, 0)[0];
  std::vector<uint8_t> picture = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01,
                                  0x00, 0x00, 0x00, 0x01, 0x09, 0x30, 0x00, 0x00, 0x00, 0x01, 0x41, 0x9A};
  picture.resize(400, 0x5C);
  const Packet pictureStart = testing::VideoPackets(picture, kVpid, 0)[0];
  return Broadcast([&](int frame) { return frame % 12 == 0 ? keyStart : pictureStart; });
}

// One pass over the packets; not inlined, so that callgrind counts it alone.
// Passes counts every pass since the program began, the benchmark library's
// trial runs included, as callgrind does.
size_t gPasses = 0;
[[gnu::noinline]] void PatchPass(PacketSwitch& packetSwitch, std::vector<Packet>& packets) {
  for (Packet& packet : packets) PatchPacket(packetSwitch, packet);
  ++gPasses;
}

void PatchRecording(benchmark::State& state, uint8_t flags, bool wait, bool enabled = true,
                    std::vector<Packet> (*make)() = Recording) {
  TChannelRecord entry{};
  entry.VPID = kVpid;
  entry.APID = kApid;
  entry.AC3 = kAc3IsAc3;
  entry.PatchFlags = flags;
  PacketSwitch packetSwitch;
  const std::vector<Packet> recording = make();
  std::vector<Packet> packets = recording;
  for (auto _ : state) {
    // Waiting ends at the first start; publish afresh so every pass starts waiting.
    PublishSelection(packetSwitch, &entry, enabled, wait);
    PatchPass(packetSwitch, packets);
    benchmark::DoNotOptimize(packets.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets.size()));
  state.counters["packets"] = static_cast<double>(packets.size());
  state.counters["passes_so_far"] = static_cast<double>(gPasses);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets.size() * kPacketSize));
}

void BM_AspectAndRelabel(benchmark::State& state) { PatchRecording(state, kPatchAspect16x9 | kPatchAc3Pes, false); }
void BM_ScrambledFlag(benchmark::State& state) { PatchRecording(state, kPatchScrambledFlag | kPatchAspect16x9, true); }
void BM_SwitchedOff(benchmark::State& state) { PatchRecording(state, kPatchAspect16x9, false, false); }
// The SPS is read at every key frame: after the first pass it already shows 16:9.
void BM_H264Aspect(benchmark::State& state) {
  PatchRecording(state, kPatchAspect16x9 | kPatchAc3Pes, false, true, H264Recording);
}

BENCHMARK(BM_AspectAndRelabel);
BENCHMARK(BM_ScrambledFlag);
BENCHMARK(BM_SwitchedOff);
BENCHMARK(BM_H264Aspect);

}  // namespace
}  // namespace ambrelt

BENCHMARK_MAIN();
