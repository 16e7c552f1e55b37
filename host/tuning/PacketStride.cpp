// Finding the packet stride by sync bytes that repeat at it.
#include "host/tuning/PacketStride.h"

#include "packet/TsPacket.h"

namespace ambrelt::host {

size_t DetectStride(const uint8_t* data, size_t size) {
  for (const size_t stride : kPacketStrides) {
    for (size_t first = 0; first < stride && first < size; ++first) {
      if (data[first] != kSyncByte) continue;
      size_t checked = 0;
      while (checked < kStrideChecks && first + (checked + 1) * stride < size &&
             data[first + (checked + 1) * stride] == kSyncByte)
        ++checked;
      // Every follower the data holds, and at least two.
      if (checked >= 2 && (checked == kStrideChecks || first + (checked + 1) * stride >= size)) return stride;
    }
  }
  return kPacketSize;
}

}  // namespace ambrelt::host
