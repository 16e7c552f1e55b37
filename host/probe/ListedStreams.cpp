// Listings counted per PID, so a stream a changed PMT drops stops being waited for.
#include "host/probe/ListedStreams.h"

#include "host/probe/Probe.h"

namespace ambrelt::host {

namespace {

// Keeps a count per PID of the listings naming it, and a waiting set of listed PIDs not yet seen
// enough. A new listing withdraws the programme's old one before adding its streams, each judged
// by what its PID has already shown. Between listings the waiting set can only shrink, as packets
// are observed.
const StreamSightings& SeenIn(const std::map<uint16_t, StreamSightings>& seen, uint16_t pid) {
  static const StreamSightings kNothing;
  const auto found = seen.find(pid);
  return found == seen.end() ? kNothing : found->second;
}

}  // namespace

bool SeenEnough(const ElementaryStream& stream, const StreamSightings& seen) {
  // Every listed PID gets its packets counted: a stream of a codec probe does not know may be the video.
  if (!stream.IsAudio && !stream.IsVideo) return seen.Packets > 0;
  if (stream.IsMpegVideo && !seen.FirstSequenceHeader) return false;
  if (stream.IsVideo && !stream.IsMpegVideo && !seen.Sps.FirstRead) return false;
  return seen.PesStarts >= kPesStartsToSee;
}

void ListedStreams::List(size_t index, const std::vector<ElementaryStream>& streams,
                         const std::map<uint16_t, StreamSightings>& seen) {
  std::vector<uint16_t>& pids = byProgramme_[index];
  for (uint16_t pid : pids) {
    const auto listing = listings_.find(pid);
    // A PID listed by two programmes drops from 2 to 1 here and keeps its place in both maps.
    if (--listing->second.Programmes > 0) continue;
    listings_.erase(listing);
    waiting_.erase(pid);
  }
  pids.clear();
  for (const ElementaryStream& stream : streams) {
    pids.push_back(stream.Pid);
    Listing& listing = listings_[stream.Pid];
    ++listing.Programmes;
    listing.Stream = stream;
    if (SeenEnough(stream, SeenIn(seen, stream.Pid)))
      waiting_.erase(stream.Pid);
    else
      waiting_.insert(stream.Pid);
  }
}

void ListedStreams::Observed(uint16_t pid, const StreamSightings& seen) {
  if (waiting_.empty() || !waiting_.count(pid)) return;
  // at() cannot throw: a waiting PID has a listing, since List erases both together.
  if (SeenEnough(listings_.at(pid).Stream, seen)) waiting_.erase(pid);
}

}  // namespace ambrelt::host
