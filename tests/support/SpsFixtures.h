// Sequence parameter sets (escaped NAL units with their header, as hex) that
// the video, patcher and fuzz tests share. Encoder ones: ffmpeg's testsrc2,
// 3 frames, through libx264 or libx265 with the options named. "Made" ones:
// a small bit writer for branches those encoders never take, placed in an
// encoder's stream in place of its SPS (scripts/make-sps-fixtures). Every field the tests expect was
// checked with `ffmpeg -v trace -i STREAM -c copy -bsf:v trace_headers -f null -`;
// the "...To" forms are what ffmpeg's h264_metadata / hevc_metadata
// (sample_aspect_ratio=W/H) made of the SPS before them: an outside opinion
// of the bits the plug-in writes.
#pragma once

namespace ambrelt::testing {

// 720x576, -vf setsar=12/11 -c:v libx264 -flags +ildct+ilme -x264-params tff=1: interlaced, idc 2.
inline constexpr const char* kSpsX264Interlaced = "6764001eacd940b424d8108000000300800000190f8a14cb";
inline constexpr const char* kSpsX264InterlacedTo16x11 = "6764001eacd940b424d8208000000300800000190f8a14cb";
// 1920x1080, setsar=1/1, -x264-params bframes=0: pic_order_cnt_type 2, frame_crop_bottom_offset 4.
inline constexpr const char* kSpsX264Cropped = "67640028acb200f0044fcb80880000030008000003019078c19240";
// 720x576, setsar=64/45 -profile:v main: Extended_SAR.
inline constexpr const char* kSpsX264Extended = "674d401eeca05a0937fe0080005a20000003002000000641e2c5b2c0";
inline constexpr const char* kSpsX264ExtendedTo16x15 = "674d401eeca05a0937fe0020001e20000003002000000641e2c5b2c0";
// 1440x1080 yuv444p, setsar=4/3: High 4:4:4 (chroma_format_idc 3), idc 14.
inline constexpr const char* kSpsX264Chroma444 = "67f40028919b280b4044fc4e1c20000003002000000641e30632c0";
// 720x576, setsar=0/1: a VUI without aspect_ratio_info.
inline constexpr const char* kSpsX264NoAspect = "6764001eacd940b4126840000003004000000c83c58b6580";
// Made: High, seq_scaling_matrix_present_flag with lists 0, 3 (the default) and 6 (8x8),
// pic_order_cnt_type 1 with a cycle of three, an escape byte inside offset_for_ref_frame[2]
// (262144), interlaced, cropping 1, 3, 2, 4: 712x552, idc 2.
inline constexpr const char* kSpsMadePocType1 =
    "67640028adafffe42257fffffffffffffff5000011170908410000030200000a05a1274465c08020";
// Made: Main, 16x12288 (one macroblock by 768), Extended_SAR 1:1; 16:9 is 4096:3, whose 26 zero
// bits in a row would need an escape byte that is not there.
inline constexpr const char* kSpsMadeNeedsEscape = "674d401ef480300dff800080008040";
// 720x576, -vf setsar=12/11 -c:v libx265 -x265-params scaling-list=default:temporal-layers=1: two sub-layers, idc 2.
inline constexpr const char* kSpsX265SubLayers =
    "42010201600000030090000003000003005a0000a005a200905965662b349272bc09a02000000300200000030321";
inline constexpr const char* kSpsX265SubLayersTo16x11 =
    "42010201600000030090000003000003005a0000a005a200905965662b349272bc11a02000000300200000030321";
// 1920x1080, setsar=1/1, -x265-params bframes=4:b-pyramid=1:ref=3: conformance window of 8 lines.
inline constexpr const char* kSpsX265Cropped =
    "420101016000000300900000030000030078a003c08010e596566924caf0168080000003008000000c84";
// Made: a sub-layer with profile and level, scaling_list_data (predicted and coded lists, DC
// coefficients), PCM, four short-term sets (1 predicted from 0, 2 from the predicted 1), two
// long-term pictures, 1920x1088 with 8 lines cropped, Extended_SAR 4:3.
inline constexpr const char* kSpsMadeHevc =
    "42010301600000030090000003000003005dc00001600000030090000003000003005aa003c0801107cb96572bc9225b5ebd7a2af5ebd1"
    "57af5eabd7af5ebd7af5ebd7af5eb957af5ebd7af5ebd7af5ebd72af5ebd7af5ebd7af5ebd7ae4c20bd7af5ebd7af5ebd7af5eb9420bd7a"
    "f5ebd7af5ebd7af5eb9420bd7af5ebd7af5ebd7af5ebc20bd7af5ebd7af5ebd7af5eb9377a15ad48f64ae511b11e43ffc0010000c0080";

// OpenH264 (GStreamer's openh264enc) at 1920x1080, then ffmpeg's h264_metadata
// sample_aspect_ratio=4/3: log2_max_mv_length_horizontal and _vertical 16, idc 14.
inline constexpr const char* kSpsOpenH264 = "6742c0288c8d403c0113f2e1c03c2211a8";
// 720x576, -c:v libx265 -x265-params vui-timing-info=0: a zero bit too many
// before rbsp_stop_one_bit, as libx265 3.5 writes it; idc 1.
inline constexpr const char* kSpsX265NoTiming = "42010101600000030090000003000003005aa005a20090596566924caf01680080";

// Made: kSpsMadeHevc with log2_max_pic_order_cnt_lsb_minus4 4294967292 (ffmpeg's trace_headers:
// "out of range"), which plus 4 wraps a 32-bit code to 0: malformed, never read on past it.
inline constexpr const char* kSpsMadeHevcPocWrap =
    "42010301600000030090000003000003005dc00001600000030090000003000003005aa003c0801107cb8000000300ff"
    "fffffd95caf24896d7af5e8abd7af455ebd7aaf5ebd7af5ebd7af5ebd7ae55ebd7af5ebd7af5ebd7af5cabd7af5ebd7a"
    "f5ebd7af5eb93082f5ebd7af5ebd7af5ebd7ae5082f5ebd7af5ebd7af5ebd7ae5082f5ebd7af5ebd7af5ebd7af082f5e"
    "bd7af5ebd7af5ebd7ae4dde856b523d92b9446c4790fff000400030020";

}  // namespace ambrelt::testing
