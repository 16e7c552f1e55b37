// A zap in a recording: a tune again, or a warning, said with its packet.
#include "host/play/ChannelZaps.h"

#include "host/play/GivenPatchFiles.h"
#include "host/text/Words.h"

namespace ambrelt::host {

// Turns the channel changes met while a stream plays into records, and later into a report.
// FollowZaps installs the hooks before the run; the packet loop calls them as tables arrive, so
// the list fills in packet order. ExplainZaps then adds what each followed tune selected, and must
// come before ZapsText or ZapsJson, which print that explanation as it stands.
bool UserChoseChannel(const std::string& channel, const std::vector<ScheduledEvent>& at) {
  if (!channel.empty()) return true;
  for (const ScheduledEvent& action : at)
    if (action.Kind == EventKind::kTune && !action.Channel.empty()) return true;
  return false;
}

void FollowZaps(ActionSchedule& schedule, ChannelFollower& follower, bool follow,
                std::function<void(const TChannelRecord&)> tune, std::vector<RecordedZap>& zaps) {
  schedule.Follower = &follower;
  // The closure keeps a reference to zaps, and the schedule a bare pointer to follower, so both
  // must outlive the run. The record is added before tune is called, its Explanation still empty,
  // so a tune that throws leaves the change listed.
  schedule.OnChange = [follow, tune = std::move(tune), &zaps](const ChannelChange& change) {
    zaps.push_back(RecordedZap{change.Packet, change.Why, change.Channel, follow, {}});
    if (follow) tune(change.Channel);
  };
}

void ExplainZaps(std::vector<RecordedZap>& zaps, const std::string& programDir, const GivenPatchFiles* given) {
  for (RecordedZap& zap : zaps) {
    if (!zap.Followed) continue;
    zap.Explanation = ExplainTune(zap.Channel, programDir);
    if (given) given->NameGivenFiles(zap.Explanation);
  }
}

std::string ZapsText(const std::vector<RecordedZap>& zaps) {
  std::string text;
  for (const RecordedZap& zap : zaps) {
    const std::string at =
        "at packet " + std::to_string(zap.Packet) + " the recording changed channel (" + zap.Why + ")";
    if (zap.Followed)
      text += at + ", so the host tuned again, as a viewer does: " + ChannelText(zap.Channel) + "\n  " +
              CompactExplanationText(zap.Explanation) + "\n";
    else
      text += "warning: " + at + "; the channel you chose stays tuned, so the plug-in goes on patching the new "
              "channel's packets by the old channel's entry; the recording's new channel is " +
              ChannelText(zap.Channel) + "\n";
  }
  return text;
}

nlohmann::json ZapsJson(const std::vector<RecordedZap>& zaps) {
  nlohmann::json list = nlohmann::json::array();
  for (const RecordedZap& zap : zaps) {
    // The explanation's fields come first, so the four keys set below replace any of the same
    // name.
    nlohmann::json entry = zap.Followed ? CompactExplanationJson(zap.Explanation) : nlohmann::json::object();
    entry["packet"] = zap.Packet;
    entry["why"] = zap.Why;
    entry["channel"] = ChannelJson(zap.Channel);
    entry["followed"] = zap.Followed;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace ambrelt::host
