// Entry warnings and the first difference from a channel, following the
// selection's steps and the matching rule's order.
#include "host/entries/EntryChecks.h"

#include <algorithm>
#include <cstdlib>

#include "host/text/Words.h"
#include "packet/TsPacket.h"
#include "patching/PatchSelection.h"

namespace ambrelt::host {

namespace {

// Judges patch entries in two ways. EntryWarnings looks at an entry alone: KeywordWarnings runs
// the plug-in's selection on it and explains which keywords get no PID. FirstDifferenceOf sets an
// entry against a channel: FieldsAlike counts the comparisons passed before one fails, and that
// count picks the sentence. The count is therefore a shared code between the two, and changing the
// order of comparisons means changing the switch and the whole-rule constants with it.
std::string Number(long long value) { return std::to_string(value); }

std::string InvalidPid(const char* key, uint16_t pid) {
  return std::string(key) + " " + Number(pid) + " is no valid PID (1 to 8190)";
}

std::string Differs(const char* field, long long entry, long long channel) {
  return std::string(field) + " " + Number(entry) + " differs from the channel's " + Number(channel);
}

}  // namespace

namespace {

std::vector<std::string> KeywordWarnings(const TChannelRecord& entry) {
  const uint8_t flags = entry.PatchFlags;
  if (flags == 0) return {"no PatchType keyword: the entry patches nothing"};
  PidSet pids{};
  // The entry serves both as the channel and as a list of one, so pids holds what it would
  // register when tuned to exactly what it describes, with no other entry interfering.
  SelectPatches(entry, std::span<const TChannelRecord>(&entry, 1), pids);
  // Only the first Count elements of the array are registered PIDs; the search must stop there, or
  // leftover slots could pass for the video PID.
  const bool videoRegistered = pids.Count > 0 && std::find(pids.Pids, pids.Pids + pids.Count, entry.VPID) !=
                                                     pids.Pids + pids.Count;
  std::vector<std::string> reasons;
  if (flags & kPatchAc3Pes) {
    // The APID is looked at only once the AC3 nibble is right, so this keyword gives at most one
    // reason. An AC3 of 2 is reported for its nibble even if the APID is invalid too.
    if ((entry.AC3 & kAc3LowNibbleMask) != kAc3IsAc3)
      reasons.push_back("AC3PES needs AC3 with low nibble 1, and AC3 is " + Number(entry.AC3) + " (" +
                        Hex8(entry.AC3) + "): the audio is not relabelled");
    else if (!IsValidPid(entry.APID))
      reasons.push_back("AC3PES relabels nothing: " + InvalidPid("APID", entry.APID));
  }
  if ((flags & kPatchAspectMask) && !videoRegistered) {
    const std::string keyword = KeywordsText(flags & kPatchAspectMask);
    // The invalid VPID has to be ruled out first, because the other branch blames the AC3 high
    // nibble for a valid PID that was not registered.
    if (!IsValidPid(entry.VPID))
      reasons.push_back(keyword + " edits nothing: " + InvalidPid("VPID", entry.VPID));
    else
      reasons.push_back(keyword + " edits nothing: AC3 " + Hex8(entry.AC3) +
                        " has a nonzero high nibble, which keeps the video PID from being registered");
  }
  // One valid PID of the two is enough for this keyword, so the warning needs both to be invalid.
  if ((flags & kPatchScrambledFlag) && !IsValidPid(entry.VPID) && !IsValidPid(entry.APID))
    reasons.push_back("SCRAMBLEDFLAG marks nothing: neither VPID " + Number(entry.VPID) + " nor APID " +
                      Number(entry.APID) + " is a valid PID");
  // With some PID registered the reasons stay separate, as the rest of the entry still works. They
  // are joined into one sentence only when nothing is registered and there is a reason to give.
  if (pids.Count > 0 || reasons.empty()) return reasons;
  std::string sentence = "the entry registers no PID and can never do anything:";
  for (size_t i = 0; i < reasons.size(); ++i) sentence.append(i ? "; " : " ").append(reasons[i]);
  return {sentence};
}

}  // namespace

std::vector<std::string> EntryWarnings(const TChannelRecord& entry, bool applied) {
  std::vector<std::string> warnings = KeywordWarnings(entry);
  // The loader's default when the key is missing or still a comment; no viewer tunes to it.
  if (entry.Frequency == 0)
    warnings.push_back(std::string("Frequency is 0 (missing, or still a comment): ") +
                       (applied ? "it applied here only because this run was tuned without a frequency; a viewer "
                                  "never tunes to 0, so the entry never applies there"
                                : "no tuned channel has it, so the entry never applies") +
                       "; write the channel's frequency as the viewer reports it");
  return warnings;
}

// Each return value is the number of comparisons already passed: a differing SID gives 2, since
// TunerType and StreamID agreed. Off satellite the frequency must be equal and is the last
// comparison, so symbol rate and polarity are not looked at.
int FieldsAlike(const TChannelRecord& channel, const TChannelRecord& entry) {
  if (channel.TunerType != entry.TunerType) return 0;
  if (channel.StreamID != entry.StreamID) return 1;
  if (channel.SID != entry.SID) return 2;
  if (channel.PMTPID != entry.PMTPID) return 3;
  if (channel.VPID != entry.VPID) return 4;
  if (channel.TunerType != kDvbS) return channel.Frequency == entry.Frequency ? kFieldsAlikeOffSatellite : 5;
  // Both values are widened before subtracting, as the difference of two 32-bit numbers may not
  // fit in 32 bits. With a tolerance of 2, 11957 against 11954 is 3 away and returns 5, while
  // 11956 goes on to the symbol rate.
  const int64_t distance = std::llabs(int64_t{entry.Frequency} - int64_t{channel.Frequency});
  if (distance > kSatelliteFrequencyTolerance) return 5;
  if (channel.Symbolrate != entry.Symbolrate) return 6;
  if (channel.Polarity != entry.Polarity) return 7;
  return kFieldsAlikeOnSatellite;
}

bool AllFieldsAlike(const TChannelRecord& channel, int fieldsAlike) {
  // The channel's tuner type decides what a count means: 6 is a full match off satellite, but on
  // satellite it says that the symbol rate differs.
  return fieldsAlike == (channel.TunerType == kDvbS ? kFieldsAlikeOnSatellite : kFieldsAlikeOffSatellite);
}

Difference FirstDifferenceOf(const TChannelRecord& channel, const TChannelRecord& entry) {
  const int alike = FieldsAlike(channel, entry);
  // A full match must leave before the switch, or an off-satellite 6 would be reported as a
  // differing symbol rate.
  if (AllFieldsAlike(channel, alike)) return {alike, {}};
  switch (alike) {
    case 0:
      return {0, "TunerType " + Number(entry.TunerType) + " (" + TunerTypeName(entry.TunerType) +
                     ") differs from the channel's " + Number(channel.TunerType) + " (" +
                     TunerTypeName(channel.TunerType) + ")"};
    case 1: return {1, Differs("StreamID", entry.StreamID, channel.StreamID)};
    case 2: return {2, Differs("SID", entry.SID, channel.SID)};
    case 3: return {3, Differs("PMTPID", entry.PMTPID, channel.PMTPID)};
    case 4: return {4, Differs("VPID", entry.VPID, channel.VPID)};
    case 5:
      if (channel.TunerType != kDvbS)
        return {5, Differs("Frequency", entry.Frequency, channel.Frequency) + "; " + TunerTypeName(channel.TunerType) +
                       " allows no difference"};
      return {5, "Frequency " + Number(entry.Frequency) + " is " +
                     Number(std::llabs(int64_t{entry.Frequency} - int64_t{channel.Frequency})) + " away from " +
                     Number(channel.Frequency) + "; satellite allows " + Number(kSatelliteFrequencyTolerance)};
    case 6: return {6, Differs("Symbolrate", entry.Symbolrate, channel.Symbolrate)};
    // Only 7 is left here: a full match has returned above, and FieldsAlike gives no other value.
    default:
      return {7, std::string("Polarity ") + PolarityName(entry.Polarity) + " differs from the channel's " +
                     PolarityName(channel.Polarity)};
  }
}

std::string FirstDifference(const TChannelRecord& channel, const TChannelRecord& entry) {
  return FirstDifferenceOf(channel, entry).Text;
}

}  // namespace ambrelt::host
