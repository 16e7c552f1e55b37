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

// The channel above as a patch file asks for it: AC-3 relabelling on audio
// PID 0x1234, whose two bytes differ so that their order shows.
inline constexpr char kSatelliteAc3PatchFile[] =
    "[Channel0]\r\nTunerType=1\r\nFrequency=11953\r\nSymbolrate=27500\r\nStreamID=1051\r\nSID=28006\r\n"
    "PMTPID=100\r\nVPID=110\r\nAPID=$1234\r\nAC3=1\r\nPatchType=AC3PES\r\n";
inline constexpr uint16_t kSatelliteAc3PatchPid = 0x1234;

// base as a patch entry: these keywords, AC3 byte and PIDs.
inline TChannelRecord PatchEntry(TChannelRecord base, uint8_t flags, uint8_t ac3, uint16_t apid, uint16_t vpid) {
  base.PatchFlags = flags;
  base.AC3 = ac3;
  base.APID = apid;
  base.VPID = vpid;
  return base;
}

}  // namespace ambrelt::testing
