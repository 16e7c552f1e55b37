// What lint says about one patch entry: why it can never do anything, and
// which field of the matching rule keeps it from a given channel.
#pragma once

#include <string>
#include <vector>

#include "channel/UTuner.h"

namespace ambrelt::host {

// The reasons the entry, or one of its keywords, does nothing: no keywords;
// AC3PES without AC3 low nibble 1 or without a valid APID; an aspect keyword
// whose VPID is invalid or kept back by the AC3 high nibble; SCRAMBLEDFLAG
// without a valid PID. When the entry registers nothing at all the reasons
// come as one sentence. And Frequency 0, which no viewer tunes to; applied:
// the entry matched this run's channel all the same (tuned without a
// frequency), which the warning then says. Empty when every keyword has its
// PID and the frequency is set.
std::vector<std::string> EntryWarnings(const TChannelRecord& entry, bool applied = false);

// Empty when ChannelsMatch(channel, entry); otherwise the first field of the
// rule, in its order, that differs, in words: "Frequency 11957 is 3 away from
// 11954; satellite allows 2".
std::string FirstDifference(const TChannelRecord& channel, const TChannelRecord& entry);

// The first difference with how far along the rule it stands: the entry
// nearest a channel is the one whose difference comes last.
struct Difference {
  int FieldsAlike = 0;  // comparisons of the rule passed before the one that failed
  std::string Text;     // as FirstDifference; empty when the two match
};
Difference FirstDifferenceOf(const TChannelRecord& channel, const TChannelRecord& entry);

// FieldsAlike of FirstDifferenceOf without its words, for a nearest entry
// among many: the rule compares 6 fields off satellite, 8 on it.
constexpr int kFieldsAlikeOffSatellite = 6;
constexpr int kFieldsAlikeOnSatellite = 8;
int FieldsAlike(const TChannelRecord& channel, const TChannelRecord& entry);
// Whether fieldsAlike is the whole rule for channel: the entry describes it.
bool AllFieldsAlike(const TChannelRecord& channel, int fieldsAlike);

}  // namespace ambrelt::host
