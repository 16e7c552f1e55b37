// A zap in a recording: a tune again, or a warning, said with its packet.
#include "host/play/ChannelZaps.h"

#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

// The wording turns on Followed: Tune is printed only for a followed zap, because otherwise it
// still holds its default value.
std::string ZapText(const RecordedZap& zap) {
  const std::string at = "at packet " + std::to_string(zap.Packet) + " the recording changed channel (" + zap.Why + ")";
  if (zap.Followed)
    return at + ", so the host tuned again, as a viewer does: " + ChannelText(zap.Channel) + "\n  " +
           BriefText(zap.Tune) + "\n";
  return "warning: " + at + "; the channel you chose stays tuned, so the plug-in goes on patching the new "
         "channel's packets by the old channel's entry; the recording's new channel is " +
         ChannelText(zap.Channel) + "\n";
}

nlohmann::json ZapJson(const RecordedZap& zap) {
  // The brief of the tune forms the base object and the zap's own keys are set on it afterwards,
  // so a key of the same name in the brief would be replaced.
  nlohmann::json entry = zap.Followed ? BriefJson(zap.Tune) : nlohmann::json::object();
  entry["packet"] = zap.Packet;
  entry["why"] = zap.Why;
  entry["channel"] = ChannelJson(zap.Channel);
  entry["followed"] = zap.Followed;
  return entry;
}

// With 25 changes, First holds 20 and Last the 25th, leaving 25 - 20 - 1 = 4. The unsigned
// subtraction cannot wrap as long as each stored zap was also counted, as FollowZaps does.
uint64_t NotListed(const ZapLog& zaps) { return zaps.Count - zaps.First.size() - (zaps.Last ? 1 : 0); }

}  // namespace

bool UserChoseChannel(const std::string& channel, const std::vector<ScheduledEvent>& at) {
  if (!channel.empty()) return true;
  // A tune with an empty Channel goes back to the starting record, so it does not count as a
  // choice.
  for (const ScheduledEvent& action : at)
    if (action.Kind == EventKind::kTune && !action.Channel.empty()) return true;
  return false;
}

// The schedule keeps the address of follower and the callback keeps a reference to zaps, so both
// must outlive every run of the schedule.
void FollowZaps(ActionSchedule& schedule, ChannelFollower& follower, bool follow,
                std::function<const BriefTune&(const TChannelRecord&)> tune, ZapLog& zaps) {
  schedule.Follower = &follower;
  schedule.OnChange = [follow, tune = std::move(tune), &zaps](const ChannelChange& change) {
    RecordedZap zap{change.Packet, change.Why, change.Channel, follow, {}};
    // The result is copied into the zap, so the log does not depend on what tune's reference later
    // holds.
    if (follow) zap.Tune = tune(change.Channel);
    ++zaps.Count;
    // Last is overwritten by each change after First is full, so the log never holds more than 21
    // records however often the channel changes.
    if (zaps.First.size() < kZapsTold)
      zaps.First.push_back(std::move(zap));
    else
      zaps.Last = std::move(zap);
  };
}

std::string ZapsText(const ZapLog& zaps) {
  std::string text;
  for (const RecordedZap& zap : zaps.First) text += ZapText(zap);
  // At 21 changes nothing lies between First and Last, so this line is left out; at 22 it reads "1
  // more change".
  if (const uint64_t more = NotListed(zaps))
    text += "and " + std::to_string(more) + " more change" + (more == 1 ? "" : "s") +
            " of channel, not told one by one (zap_count in --json counts every one); the last:\n";
  if (zaps.Last) text += ZapText(*zaps.Last);
  return text;
}

void AddZapsJson(nlohmann::json& summary, const ZapLog& zaps) {
  nlohmann::json list = nlohmann::json::array();
  for (const RecordedZap& zap : zaps.First) list.push_back(ZapJson(zap));
  if (zaps.Last) list.push_back(ZapJson(*zaps.Last));
  summary["zaps"] = std::move(list);
  summary["zap_count"] = zaps.Count;
  summary["zaps_not_listed"] = NotListed(zaps);
}

}  // namespace ambrelt::host
