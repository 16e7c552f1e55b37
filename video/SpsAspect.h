// What a sequence parameter set says up to the sample aspect ratio of its
// VUI: the coded size after cropping and where aspect_ratio_idc lies. One
// reader per codec (ITU-T H.264 7.3.2.1.1 and H.265 7.3.2.2), each reading the
// whole parameter set in the order of its syntax table, every field held to
// the range its semantics allow, to the RBSP trailing bits where the bytes
// hold them: bits that break a rule are no parameter set, whatever else they
// may be.
#pragma once

#include <cstdint>

#include "video/BitReader.h"

namespace ambrelt::video {

enum class VideoCodec : uint8_t { kH264, kHevc };

enum class SpsRead : uint8_t {
  kAspect,        // aspect_ratio_info_present_flag is 1: the fields below are read
  kNoVui,         // vui_parameters_present_flag is 0
  kNoAspectInfo,  // a VUI without aspect_ratio_info
  kTruncated,     // the bytes ended before aspect_ratio_info
  kMalformed,     // a value the standard does not allow, or trailing bits where none may be
};

constexpr uint32_t kMaxPictureSide = 65535;  // larger coded sizes are not read
constexpr uint8_t kExtendedSar = 255;        // aspect_ratio_idc of Extended_SAR

struct SpsAspect {
  SpsRead Result = SpsRead::kMalformed;
  uint32_t Width = 0;   // luma samples, after cropping (conformance window)
  uint32_t Height = 0;  // luma samples of a frame, after cropping
  uint8_t Idc = 0;      // aspect_ratio_idc
  uint16_t SarWidth = 0;   // sar_width, when Idc is kExtendedSar
  uint16_t SarHeight = 0;  // sar_height, when Idc is kExtendedSar
  uint32_t IdcBit = 0;  // payload bits before aspect_ratio_idc (the NAL unit header not counted)
  BitReader IdcAt{};    // a reader whose next bit is the first of aspect_ratio_idc
  // Read to its RBSP trailing bits, every field in range: the bytes can be
  // nothing but a parameter set. False when they ended first, or when an
  // extension this reader does not know comes before the end.
  bool Whole = false;
  // The bytes ended before the syntax did (always so for kTruncated).
  bool Cut = false;
};

// reader starts after the NAL unit header (1 byte for H.264, 2 for HEVC).
SpsAspect ReadH264Sps(BitReader reader);
SpsAspect ReadHevcSps(BitReader reader);

// The coded size in luma samples and the samples cropped off each axis.
struct CodedSize {
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t CropX = 0;
  uint64_t CropY = 0;
};

// Both codecs: the size checked and cropped, then vui_parameters_present_flag
// and aspect_ratio_info into sps: Result kAspect or kNoAspectInfo (the rest
// of the VUI follows), kNoVui (none does), or where reading stops.
void ReadVuiAspect(BitReader& reader, const CodedSize& size, SpsAspect& sps);
// What both VUIs hold after aspect_ratio_info: overscan_info, video_signal_type
// with colour_description, and chroma_loc_info (E.1.1, E.2.1).
void VuiSignalAndChromaLocation(BitReader& reader);
// Reading ends here: the bytes ended before the aspect, or a field broke a rule.
bool Stops(const SpsAspect& sps);
// The result when reading stopped: a read past the end outweighs a bad value.
SpsRead Stopped(const BitReader& reader, SpsRead otherwise);
// After the last field of a parameter set whose aspect part sps holds: how
// the reading ended (a bad field or trailing bits: kMalformed; the bytes
// ended: as read, not Whole; trailing bits in place: Whole).
SpsAspect Finish(BitReader& reader, SpsAspect sps);
// The same, when what follows is an extension this reader does not know: as
// read, and never Whole.
SpsAspect FinishUnknown(const BitReader& reader, SpsAspect sps);

}  // namespace ambrelt::video
