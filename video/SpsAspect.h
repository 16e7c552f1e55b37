// What a sequence parameter set says up to the sample aspect ratio of its
// VUI: the coded size after cropping and where aspect_ratio_idc lies. One
// reader per codec (ITU-T H.264 7.3.2.1.1 and H.265 7.3.2.2, each up to
// aspect_ratio_info of its VUI).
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
  kMalformed,     // a value the standard does not allow, or a size beyond kMaxPictureSide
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

// Both codecs' ending: the size checked and cropped, then from
// vui_parameters_present_flag to the end of aspect_ratio_info.
SpsAspect ReadVuiAspect(BitReader& reader, const CodedSize& size);
// The result when reading stopped: a read past the end outweighs a bad value.
SpsRead Stopped(const BitReader& reader, SpsRead otherwise);

}  // namespace ambrelt::video
