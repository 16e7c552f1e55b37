// Where the first sequence parameter set among the NAL units that begin in a
// run of bytes lies: the first unit names the codec, units other than slices
// are stepped over, a slice ends the search. The packet path and the host
// look the same way, so they find the same SPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "video/NalHeader.h"

namespace ambrelt::video {

struct SpsStart {
  VideoCodec Codec;
  size_t Payload;  // index of the first byte after the SPS's NAL unit header
};

inline std::optional<SpsStart> FindSps(std::span<const uint8_t> bytes) {
  constexpr size_t kPrefix = 3;  // 00 00 01
  std::optional<VideoCodec> codec;
  // i + 3, the header's first byte, stays inside; its second byte is read only when it is inside too.
  for (size_t i = 0; i + kPrefix < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const size_t header = i + kPrefix;
    const uint8_t first = bytes[header];
    const uint8_t second = header + 1 < bytes.size() ? bytes[header + 1] : 0;
    if (!codec) {
      codec = AccessUnitCodec(first, second);
      if (!codec) return std::nullopt;
    }
    switch (RoleOf(*codec, first, second)) {
      case NalRole::kStop: return std::nullopt;
      case NalRole::kOther: break;
      case NalRole::kSps: return SpsStart{*codec, header + NalHeaderSize(*codec)};
    }
    i = header;
  }
  return std::nullopt;
}

}  // namespace ambrelt::video
