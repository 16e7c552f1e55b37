// A track's codec and whether a channel record calls it AC-3, from its PMT
// entry and, where its packets were watched, what its payloads open with:
// one rule for probe, lint and play.
#pragma once

#include <string>

#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

struct TrackCodec {
  std::string Name;  // "AC-3 audio", "E-AC-3 audio", "AAC audio (ADTS)", ...
  std::string Note;  // when the payloads name another codec than the stream type: why; else empty
  bool Ac3 = false;  // AC-3, not E-AC-3: the record's AC3 is 1 (kAc3IsAc3)
};

// seen: nullptr when only the PMT is known (a tune from the tables).
TrackCodec CodecOf(const ElementaryStream& stream, const StreamSightings* seen);

}  // namespace ambrelt::host
