// The part of both codecs' VUI up to the sample aspect ratio.
#include "video/SpsAspect.h"

namespace ambrelt::video {

SpsRead Stopped(const BitReader& reader, SpsRead otherwise) {
  if (reader.Overrun) return SpsRead::kTruncated;
  if (reader.Invalid) return SpsRead::kMalformed;
  return otherwise;
}

void ReadAspectInfo(BitReader& reader, SpsAspect& sps) {
  if (!ReadFlag(reader)) {  // aspect_ratio_info_present_flag
    sps.Result = Stopped(reader, SpsRead::kNoAspectInfo);
    return;
  }
  sps.IdcAt = reader;
  sps.IdcBit = reader.BitsRead;
  sps.Idc = static_cast<uint8_t>(ReadBits(reader, 8));
  if (sps.Idc == kExtendedSar) {
    sps.SarWidth = static_cast<uint16_t>(ReadBits(reader, 16));
    sps.SarHeight = static_cast<uint16_t>(ReadBits(reader, 16));
  }
  sps.Result = Stopped(reader, SpsRead::kAspect);
}

}  // namespace ambrelt::video
