// Plans the change of a sequence parameter set's sample aspect ratio in its
// escaped bytes: the same number of bits, and only where every escape byte
// stays as it is. Nothing is written here; the plan lists the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "video/EscapedBytes.h"
#include "video/SampleAspect.h"
#include "video/SpsAspect.h"

namespace ambrelt::video {

enum class AspectOutcome : uint8_t {
  kChange,             // Edits set the wanted aspect
  kAlreadyWanted,      // nothing to do
  kNoVui,              // no VUI: there is no aspect to change in place
  kNoAspectInfo,       // a VUI without aspect_ratio_info
  kNoTableValue,       // no Table E-1 value shows the wanted aspect; Extended_SAR would be needed
  kRatioTooLarge,      // the exact ratio does not fit 16-bit sar_width and sar_height
  kEscapeWouldChange,  // the new bits would need an escape byte added or removed
  kTruncated,          // the bytes end before aspect_ratio_info: the NAL unit goes on past them
  kMalformed,          // the SPS breaks a rule of its standard
};

struct ByteEdit {
  size_t At;      // index into the escaped bytes
  uint8_t Value;  // the byte's new value
};

// aspect_ratio_idc, sar_width and sar_height: 40 bits touch at most 6 bytes.
constexpr size_t kMaxByteEdits = 6;

struct AspectPlan {
  AspectOutcome Outcome = AspectOutcome::kMalformed;
  SpsAspect Sps{};
  AspectChoice Choice{};
  std::array<ByteEdit, kMaxByteEdits> Edits{};  // bytes whose value changes, in order
  size_t EditCount = 0;
};

// Reads the SPS whose payload (after the NAL unit header) begins at begin:
// its NAL unit ends at the first 00 00 0x (x < 3) after begin, or with the
// bytes; a unit that ends inside the bytes and before its syntax does is malformed.
SpsAspect ReadSpsAt(EscapedBytes bytes, size_t begin, VideoCodec codec);

// Plans the change to wanted of the SPS whose payload begins at begin, as
// ReadSpsAt(bytes, begin, codec) read it into sps.
AspectPlan PlanReadSps(EscapedBytes bytes, size_t begin, const SpsAspect& sps, Ratio wanted);

// Reads the SPS whose payload (after the NAL unit header) begins at begin and
// plans the change to wanted. The NAL unit ends at the first 00 00 0x
// (x < 3) after begin, or with the bytes.
AspectPlan PlanSpsAspect(EscapedBytes bytes, size_t begin, VideoCodec codec, Ratio wanted);

// True when bytes with edits applied decode with the escape bytes where they
// stood, start no start code, and leave the escape rule where bytes ends in
// the state it had (so bytes after them read as before). From begin to end.
bool EscapesStayValid(EscapedBytes bytes, size_t begin, size_t end, const ByteEdit* edits, size_t editCount);

}  // namespace ambrelt::video
