// The recording changing channel under a run: followed as a viewer follows it
// (tuned again, event 999 with the new channel), or, when the user chose the
// channel, kept and warned of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/play/EventSchedule.h"
#include "host/play/PacketLoop.h"
#include "host/play/TuneExplanation.h"

namespace ambrelt::host {

class GivenPatchFiles;

struct RecordedZap {
  uint64_t Packet = 0;           // the change came with this packet (0-based)
  std::string Why;               // "the PAT's transport stream id changed from 1911 to 2000"
  TChannelRecord Channel{};      // the recording's new channel
  bool Followed = false;         // tuned to it; false: the user's channel stayed tuned
  TuneExplanation Explanation;   // when followed: what that tune selected
};

// The channel was chosen by hand: with --channel (channel) or a tune= of --at.
bool UserChoseChannel(const std::string& channel, const std::vector<ScheduledEvent>& at);

// Hands the recording's tables to follower while schedule runs; each change
// is added to zaps and, when follow, tuned to with tune before its packet is routed.
void FollowZaps(ActionSchedule& schedule, ChannelFollower& follower, bool follow,
                std::function<void(const TChannelRecord&)> tune, std::vector<RecordedZap>& zaps);

// What each followed zap's tune selected, from the patch files of programDir;
// given: the files of --patch, named as the user gave them.
void ExplainZaps(std::vector<RecordedZap>& zaps, const std::string& programDir, const GivenPatchFiles* given);

// The lines of the text summary, each ending in '\n'; empty without a zap.
std::string ZapsText(const std::vector<RecordedZap>& zaps);
nlohmann::json ZapsJson(const std::vector<RecordedZap>& zaps);

}  // namespace ambrelt::host
