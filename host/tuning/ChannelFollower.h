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
  ~ChannelFollower();
  ChannelFollower(const ChannelFollower&) = delete;
  ChannelFollower& operator=(const ChannelFollower&) = delete;

  // Packet number packet of the stream, 188 bytes from the sync byte; a
  // change when the tables at it give another channel.
  std::optional<ChannelChange> Push(uint8_t* bytes, uint64_t packet);
  // PAT and PMT PIDs: only their packets need to be pushed.
  bool Wants(uint16_t pid) const { return scanner_->ReadsPid(pid); }
  // The same for every PID at once: kPidCount bytes, nonzero for a PID
  // wanted; valid until the next Push, which may start anew on a new PAT.
  const uint8_t* WantedPids() const { return scanner_->PidsRead(); }
  // The service followed now.
  uint16_t Sid() const { return sid_; }

 private:
  void Restart();
  void OnNewPat();
  std::optional<ChannelChange> OnPmt(const Programme& programme, uint64_t packet);

  std::unique_ptr<PsiScanner> scanner_;
  TuningOptions options_;
  uint16_t sid_;
  std::optional<TChannelRecord> current_;  // the followed service's channel, once its PMT came
  bool patPending_ = false;  // a PAT that differs (or the first) came; its sections are still being gathered
  // A new PAT that asks for a tune: why, said when the PMT that completes the new channel comes.
  std::optional<std::string> tuneWhy_;
  bool takeFirst_ = false;  // the followed service is gone: the first service whose PMT comes is the channel
};

}  // namespace ambrelt::host
