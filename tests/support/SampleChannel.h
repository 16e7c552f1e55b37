// A satellite channel as a host reports it, and patch entries, for tests that tune.
#pragma once

#include "channel/UTuner.h"

namespace ambrelt::testing {

// AC-3 audio on PID 120, video on 110.
inline TChannelRecord SatelliteChannel() {
  TChannelRecord record{};
  record.TunerType = kDvbS;
  record.Frequency = 11953;
  record.Symbolrate = 27500;
  record.StreamID = 1051;
  record.SID = 28006;
  record.PMTPID = 100;
  record.VPID = 110;
  record.APID = 120;
  record.AC3 = kAc3IsAc3;
  return record;
}

// base as a patch entry: these keywords, AC3 byte and PIDs.
inline TChannelRecord PatchEntry(TChannelRecord base, uint8_t flags, uint8_t ac3, uint16_t apid, uint16_t vpid) {
  base.PatchFlags = flags;
  base.AC3 = ac3;
  base.APID = apid;
  base.VPID = vpid;
  return base;
}

}  // namespace ambrelt::testing
