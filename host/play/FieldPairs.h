// What arrived and what the plug-in left, field by field: per PID, each pair
// of before and after met, with how often. The host reads the fields in the
// packet before and after the callback at the places the plug-in's own
// offsets name; what the plug-in decides stays its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/tuning/SpsSightings.h"

namespace ambrelt::host {

// An MPEG-2 aspect code, or a PES stream id, before and after.
struct BytePair {
  uint16_t Pid;
  uint8_t Before;
  uint8_t After;
  uint64_t Count;
};

// The aspect of an H.264 or HEVC sequence parameter set before and after.
struct SpsPair {
  uint16_t Pid;
  SpsShape Before;
  video::Ratio After;
  uint64_t Count;
};

struct FieldPairs {
  std::vector<BytePair> SequenceHeaders;  // MPEG-2 sequence headers at a video PES start
  std::vector<SpsPair> Sps;               // the SPSs the patcher met, read up to their aspect
  std::vector<BytePair> StreamIds;        // PES starts of the audio
};

// A routed packet of the watched video PID, before and after its callback
// (188 bytes each), once video has observed before.
void NoteVideoPair(FieldPairs& pairs, uint16_t pid, const uint8_t* before, const uint8_t* after,
                   const SpsSightings& video);
// A routed packet of the watched audio PID, before and after its callback.
void NoteAudioPair(FieldPairs& pairs, uint16_t pid, const uint8_t* before, const uint8_t* after);

// One line per PID: "video PID 256 (0x0100): aspect 4:3 -> 16:9 in 12
// sequence headers", "... sample aspect 12:11 (display 4:3) -> 16:11
// (display 16:9) in 25 H.264 sequence parameter sets", "audio PID ...: stream
// id 0xC0 -> 0xBD in 120 PES packets"; a pair that did not change says "as
// it was". Empty when nothing was met.
std::vector<std::string> FieldPairsText(const FieldPairs& pairs);
// {"video": [...], "audio": [...]}, a record per pair.
nlohmann::json FieldPairsJson(const FieldPairs& pairs);

}  // namespace ambrelt::host
