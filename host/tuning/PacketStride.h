// The distance from one transport packet's sync byte to the next: recordings
// come with plain 188-byte packets, with a 4-byte timestamp before each
// (M2TS, 192), or with 16 bytes of parity after each (204).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrelt::host {

// Only the 188 bytes of the packet go through the plug-in; the others are copied as they are.
constexpr size_t kPacketStrides[] = {188, 192, 204};

// Checks this many followers before taking a packet size.
constexpr size_t kStrideChecks = 8;
// Enough of the data's start for DetectStride to see every follower it checks
// at the longest stride, from a first packet anywhere in the first stride.
constexpr size_t kStrideProbeSize = (kStrideChecks + 2) * kPacketStrides[2];

// The stride the start of the data shows; 188 when none fits.
size_t DetectStride(const uint8_t* data, size_t size);

}  // namespace ambrelt::host
