// The PMT's word for a track, overruled only by what every checked payload opening agrees on.
#include "host/tuning/TrackCodec.h"

#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

// Every checked payload opens so: one muxer's stray frame does not rename a track.
bool AllPayloads(const StreamSightings& seen, uint64_t count) {
  return seen.PayloadChecked > 0 && count == seen.PayloadChecked;
}

std::string Under(const ElementaryStream& stream, const char* frames) {
  return std::string("its PES payloads open with ") + frames + ", under stream type " + Hex8(stream.StreamType) +
         " (" + stream.Codec + ")";
}

}  // namespace

TrackCodec CodecOf(const ElementaryStream& stream, const StreamSightings* seen) {
  TrackCodec codec{stream.Codec, {}, stream.IsAc3};
  if (!seen || stream.IsVideo || stream.IsAc3 || stream.IsEac3) return codec;
  if (AllPayloads(*seen, seen->Ac3Payloads)) return {"AC-3 audio", Under(stream, "AC-3 frames"), true};
  if (AllPayloads(*seen, seen->Eac3Payloads)) return {"E-AC-3 audio", Under(stream, "E-AC-3 frames"), false};
  if (stream.IsMpegAudio && AllPayloads(*seen, seen->AdtsPayloads))
    return {"AAC audio (ADTS)", Under(stream, "ADTS headers"), false};
  // AC-3 in some payloads only: still what AC3PES relabels, as the plug-in relabels every PES start.
  codec.Ac3 = seen->Ac3Payloads > 0;
  return codec;
}

}  // namespace ambrelt::host
