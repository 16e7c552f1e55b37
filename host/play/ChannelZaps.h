// The recording changing channel under a run: followed as a viewer follows it
// (tuned again, event 999 with the new channel), or, when the user chose the
// channel, kept and warned of. A recording may change channel at every PMT:
// the first changes are kept with their lines, the rest counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/play/EventSchedule.h"
#include "host/play/PacketLoop.h"
#include "host/play/TuneExplanation.h"

namespace ambrelt::host {

// Changes of channel told one by one; the others are counted, the last one told too.
constexpr size_t kZapsTold = 20;

struct RecordedZap {
  uint64_t Packet = 0;           // the change came with this packet (0-based)
  std::string Why;               // "the PAT's transport stream id changed from 1911 to 2000"
  TChannelRecord Channel{};      // the recording's new channel
  bool Followed = false;         // tuned to it; false: the user's channel stayed tuned
  BriefTune Tune;                // when followed: what that tune selected
};

struct ZapLog {
  std::vector<RecordedZap> First;   // the first kZapsTold, in order
  std::optional<RecordedZap> Last;  // the latest of those after them
  uint64_t Count = 0;               // every change of channel
};

// The channel was chosen by hand: with --channel (channel) or a tune= of --at.
bool UserChoseChannel(const std::string& channel, const std::vector<ScheduledEvent>& at);

// Hands the recording's tables to follower while schedule runs; each change
// is logged in zaps and, when follow, tuned to with tune before its packet is
// routed; tune says what the tune selected.
void FollowZaps(ActionSchedule& schedule, ChannelFollower& follower, bool follow,
                std::function<const BriefTune&(const TChannelRecord&)> tune, ZapLog& zaps);

// The lines of the text summary, each ending in '\n'; empty without a zap.
std::string ZapsText(const ZapLog& zaps);
// The zaps told, and zap_count; zaps_not_listed counts those in between.
void AddZapsJson(nlohmann::json& summary, const ZapLog& zaps);

}  // namespace ambrelt::host
