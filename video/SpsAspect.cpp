// The part of both codecs' VUI up to the sample aspect ratio, and how the
// reading of a parameter set ends.
#include "video/SpsAspect.h"

#include "video/SyntaxFields.h"

namespace ambrelt::video {

namespace {

constexpr uint8_t kLastTableIdc = 16;  // 17..254 are reserved
constexpr uint32_t kMaxChromaLocType = 5;
constexpr unsigned kStrayZeroBits = 7;  // zero bits let pass before rbsp_stop_one_bit

}  // namespace

SpsRead Stopped(const BitReader& reader, SpsRead otherwise) {
  if (reader.Overrun) return SpsRead::kTruncated;
  if (reader.Invalid) return SpsRead::kMalformed;
  return otherwise;
}

bool TrailingBitsEnd(BitReader& reader) {
  // rbsp_stop_one_bit. libx265 writes a zero bit too many in a VUI without
  // timing information: a few zero bits before the stop bit are let pass.
  unsigned extraZeros = 0;
  while (!ReadFlag(reader)) {
    if (reader.Overrun || ++extraZeros > kStrayZeroBits) return false;
  }
  if (reader.Overrun) return false;
  while (reader.Bit != 0) {
    if (ReadFlag(reader)) return false;  // rbsp_alignment_zero_bit
  }
  for (; reader.At < reader.End; ++reader.At) {
    if (ByteAt(reader.Bytes, reader.At) != 0) return false;
  }
  return true;
}

void ReadVuiAspect(BitReader& reader, const CodedSize& size, SpsAspect& sps) {
  // Sides up to kMaxPictureSide keep the products that made them and the subtraction below from wrapping.
  if (size.Width > kMaxPictureSide || size.Height > kMaxPictureSide || size.CropX >= size.Width ||
      size.CropY >= size.Height) {
    sps.Result = Stopped(reader, SpsRead::kMalformed);
    return;
  }
  sps.Width = static_cast<uint32_t>(size.Width - size.CropX);
  sps.Height = static_cast<uint32_t>(size.Height - size.CropY);
  if (!Flag(reader)) {  // vui_parameters_present_flag
    sps.Result = Stopped(reader, SpsRead::kNoVui);
    return;
  }
  if (!Flag(reader)) {  // aspect_ratio_info_present_flag
    sps.Result = Stopped(reader, SpsRead::kNoAspectInfo);
    return;
  }
  sps.IdcAt = reader;
  sps.IdcBit = reader.BitsRead;
  sps.Idc = static_cast<uint8_t>(U(reader, 8));  // aspect_ratio_idc
  Require(reader, sps.Idc <= kLastTableIdc || sps.Idc == kExtendedSar);
  if (sps.Idc == kExtendedSar) {
    sps.SarWidth = static_cast<uint16_t>(U(reader, 16));   // sar_width
    sps.SarHeight = static_cast<uint16_t>(U(reader, 16));  // sar_height
  }
  sps.Result = Stopped(reader, SpsRead::kAspect);
}

void VuiSignalAndChromaLocation(BitReader& reader) {
  if (Flag(reader)) Flag(reader);  // overscan_info_present_flag, overscan_appropriate_flag
  if (Flag(reader)) {              // video_signal_type_present_flag
    U(reader, 3);                  // video_format
    Flag(reader);                  // video_full_range_flag
    if (Flag(reader)) {            // colour_description_present_flag
      U(reader, 8);                // colour_primaries
      U(reader, 8);                // transfer_characteristics
      U(reader, 8);                // matrix_coefficients (matrix_coeffs in HEVC)
    }
  }
  if (Flag(reader)) {                  // chroma_loc_info_present_flag
    Ue(reader, 0, kMaxChromaLocType);  // chroma_sample_loc_type_top_field
    Ue(reader, 0, kMaxChromaLocType);  // chroma_sample_loc_type_bottom_field
  }
}

bool Stops(const SpsAspect& sps) { return sps.Result == SpsRead::kTruncated || sps.Result == SpsRead::kMalformed; }

namespace {

SpsAspect Ended(SpsAspect sps, const BitReader& reader) {
  sps.Cut = reader.Overrun;
  return sps;
}

}  // namespace

SpsAspect Finish(BitReader& reader, SpsAspect sps) {
  if (Stops(sps)) return Ended(sps, reader);
  if (reader.Invalid) {
    sps.Result = SpsRead::kMalformed;
    return Ended(sps, reader);
  }
  if (reader.Overrun) return Ended(sps, reader);  // the bytes held no more: what was read stands
  // The bytes may end right after the last field, where a packet's end cuts them.
  sps.Whole = TrailingBitsEnd(reader);
  if (!sps.Whole && !reader.Overrun) sps.Result = SpsRead::kMalformed;
  return Ended(sps, reader);
}

SpsAspect FinishUnknown(const BitReader& reader, SpsAspect sps) {
  if (!Stops(sps) && reader.Invalid) sps.Result = SpsRead::kMalformed;
  return Ended(sps, reader);
}

}  // namespace ambrelt::video
