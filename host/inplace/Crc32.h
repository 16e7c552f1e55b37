// CRC-32 (the polynomial of zlib and PNG), for the undo journal's checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrelt::host {

// The CRC-32 of size bytes at data, continuing from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace ambrelt::host
