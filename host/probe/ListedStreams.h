// The elementary streams the PMTs list now, and which of them probe has not
// yet seen enough to stop: kept up to date one PMT at a time, so a packet
// costs the same however many programmes the PAT lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

// Whether probe has seen enough of stream to stop watching it: kPesStartsToSee
// PES starts for audio and video, and a sequence header for MPEG video (a
// parameter set for other video); a packet for any other stream.
bool SeenEnough(const ElementaryStream& stream, const StreamSightings& seen);

class ListedStreams {
 public:
  // The programme at index now lists streams, in place of what it listed before.
  void List(size_t index, const std::vector<ElementaryStream>& streams, const std::map<uint16_t, StreamSightings>& seen);
  // After a packet of pid was observed: seen is what pid has shown so far.
  void Observed(uint16_t pid, const StreamSightings& seen);
  // Every stream a PMT lists now has been seen enough.
  bool AllSeenEnough() const { return waiting_.empty(); }

 private:
  struct Listing {
    size_t Programmes = 0;    // how many listings name the PID
    ElementaryStream Stream;  // the latest of them
  };
  std::unordered_map<size_t, std::vector<uint16_t>> byProgramme_;
  std::map<uint16_t, Listing> listings_;
  std::set<uint16_t> waiting_;  // listed, not yet seen enough
};

}  // namespace ambrelt::host
