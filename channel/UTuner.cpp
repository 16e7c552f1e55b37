// UTuner: the network-type table and the channel matching rule.
#include "channel/UTuner.h"

namespace ambrelt {

const TDVBNet kDVBNets[kTunerTypeCount] = {
    {{}, "DVB-C"},
    {{}, "DVB-S"},
    {{}, "DVB-T"},
    {{}, "ATSC"},
};

namespace {

bool FrequenciesMatch(const TChannelRecord& a, const TChannelRecord& b) {
  if (a.TunerType != kDvbS) return a.Frequency == b.Frequency;
  // Widened to 64 bits so that no pair of 32-bit frequencies overflows.
  const int64_t difference = int64_t{a.Frequency} - int64_t{b.Frequency};
  if (difference < -kSatelliteFrequencyTolerance || difference > kSatelliteFrequencyTolerance) return false;
  return a.Symbolrate == b.Symbolrate && a.Polarity == b.Polarity;
}

}  // namespace

bool ChannelsMatch(const TChannelRecord& a, const TChannelRecord& b) {
  if (a.TunerType != b.TunerType || a.StreamID != b.StreamID) return false;
  if (a.SID != b.SID || a.PMTPID != b.PMTPID || a.VPID != b.VPID) return false;
  return FrequenciesMatch(a, b);
}

}  // namespace ambrelt
