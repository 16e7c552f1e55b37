// The distance from one transport packet's sync byte to the next: recordings
// come with plain 188-byte packets, with a 4-byte timestamp before each
// (M2TS, 192), or with 16 bytes of parity after each (204).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrelt::host {

// Only the 188 bytes of the packet go through the plug-in; the others are copied as they are.
constexpr size_t kPacketStrides[] = {188, 192, 204};

// The stride the start of the data shows; 188 when none fits.
size_t DetectStride(const uint8_t* data, size_t size);

}  // namespace ambrelt::host
