// The recording's own channel as it goes, followed as a viewer follows it:
// tuned again only when the recording changed channel under the tuned
// service (another transport stream, the service gone from the PAT, its PMT
// on another PID, or its PMT naming other PIDs). Services that join or leave
// the PAT beside it, and the PMTs of other services, change nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "channel/UTuner.h"
#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamTuning.h"

namespace ambrelt::host {

// A change of channel at one packet.
struct ChannelChange {
  uint64_t Packet = 0;      // 0-based: the packet whose table completed the new channel
  std::string Why;          // "the PAT's transport stream id changed from 1911 to 2000"
  TChannelRecord Channel{}; // the new channel, from the new tables and the tuning options
};

class ChannelFollower {
 public:
  // tuned: the channel the run starts on; its SID is the service followed
  // while the PAT lists it (or the first whose PMT comes, when the PAT does not).
  ChannelFollower(const TChannelRecord& tuned, const TuningOptions& options);
  // Each of sids followed at once over the same tables, each as a run tuned
  // to it would follow it: what probe lists before it knows which play tunes.
  ChannelFollower(const std::vector<uint16_t>& sids, const TuningOptions& options);
  ~ChannelFollower();
  ChannelFollower(const ChannelFollower&) = delete;
  ChannelFollower& operator=(const ChannelFollower&) = delete;

  // Packet number packet of the stream, 188 bytes from the sync byte; a
  // change when the tables at it give the first followed service another channel.
  std::optional<ChannelChange> Push(uint8_t* bytes, uint64_t packet);
  // The same for every followed service: each change with its index in sids.
  std::vector<std::pair<size_t, ChannelChange>> PushAll(uint8_t* bytes, uint64_t packet);
  // PAT and PMT PIDs: only their packets need to be pushed.
  bool Wants(uint16_t pid) const { return scanner_->ReadsPid(pid); }
  // The same for every PID at once: kPidCount bytes, nonzero for a PID
  // wanted; valid until the next Push, which may start anew on a new PAT.
  const uint8_t* WantedPids() const { return scanner_->PidsRead(); }
  // The service the first follows now.
  uint16_t Sid() const { return follows_.front().Sid; }

 private:
  // One service followed: what a run tuned to it has tuned so far.
  struct Follow {
    uint16_t Sid = 0;
    std::optional<TChannelRecord> Current;  // its channel, once its PMT came
    // A new PAT that asks for a tune: why, said when the PMT that completes the new channel comes.
    std::optional<std::string> TuneWhy;
    bool TakeFirst = false;  // its service is gone: the first service whose PMT comes is the channel
  };

  void Restart();
  void OnNewPat();
  void OnNewPat(Follow& follow, const Programme* followed);
  std::optional<ChannelChange> OnPmt(Follow& follow, const Programme& programme, uint64_t packet);

  std::unique_ptr<PsiScanner> scanner_;
  TuningOptions options_;
  std::vector<Follow> follows_;
  // The follows by the service they wait for; those that take the first PMT apart.
  std::unordered_map<uint16_t, std::vector<size_t>> bySid_;
  std::vector<size_t> takingFirst_;
  bool patPending_ = false;  // a PAT that differs (or the first) came; its sections are still being gathered
};

}  // namespace ambrelt::host
