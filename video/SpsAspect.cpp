// The part of both codecs' VUI up to the sample aspect ratio.
#include "video/SpsAspect.h"

namespace ambrelt::video {

SpsRead Stopped(const BitReader& reader, SpsRead otherwise) {
  if (reader.Overrun) return SpsRead::kTruncated;
  if (reader.Invalid) return SpsRead::kMalformed;
  return otherwise;
}

SpsAspect ReadVuiAspect(BitReader& reader, const CodedSize& size) {
  // Sides up to kMaxPictureSide keep the products that made them and the subtraction below from wrapping.
  if (size.Width > kMaxPictureSide || size.Height > kMaxPictureSide || size.CropX >= size.Width ||
      size.CropY >= size.Height)
    return SpsAspect{Stopped(reader, SpsRead::kMalformed)};
  SpsAspect sps;
  sps.Width = static_cast<uint32_t>(size.Width - size.CropX);
  sps.Height = static_cast<uint32_t>(size.Height - size.CropY);
  if (!ReadFlag(reader)) {  // vui_parameters_present_flag
    sps.Result = Stopped(reader, SpsRead::kNoVui);
    return sps;
  }
  if (!ReadFlag(reader)) {  // aspect_ratio_info_present_flag
    sps.Result = Stopped(reader, SpsRead::kNoAspectInfo);
    return sps;
  }
  sps.IdcAt = reader;
  sps.IdcBit = reader.BitsRead;
  sps.Idc = static_cast<uint8_t>(ReadBits(reader, 8));
  if (sps.Idc == kExtendedSar) {
    sps.SarWidth = static_cast<uint16_t>(ReadBits(reader, 16));
    sps.SarHeight = static_cast<uint16_t>(ReadBits(reader, 16));
  }
  sps.Result = Stopped(reader, SpsRead::kAspect);
  return sps;
}

}  // namespace ambrelt::video
