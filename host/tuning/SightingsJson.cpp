// One spelling of the stream counts for every command.
#include "host/tuning/SightingsJson.h"

namespace ambrelt::host {

// Assigns key by key, so an entry already under one of these names is replaced and other keys
// stay; a null object becomes a JSON object, while an array or scalar makes nlohmann throw.
void AddSightingCounts(nlohmann::json& object, const StreamSightings& seen) {
  object["packets"] = seen.Packets;
  object["pes_starts"] = seen.PesStarts;
  object["payloads_checked"] = seen.PayloadChecked;
  object["payloads_with_ac3_sync"] = seen.Ac3Payloads;
  object["payloads_with_eac3_sync"] = seen.Eac3Payloads;
  object["payloads_with_adts_sync"] = seen.AdtsPayloads;
  object["scrambled_packets"] = seen.ScrambledPackets;
  object["sequence_headers"] = seen.SequenceHeaders;
  object["sequence_headers_reachable"] = seen.SequenceHeadersReachable;
  object["sequence_headers_cut_by_packet_end"] = seen.SequenceHeadersCut;
  // Not a stored field like the others: computed from seen on each call.
  object["sequence_headers_inside_pes_packet"] = SequenceHeadersInside(seen);
}

}  // namespace ambrelt::host
