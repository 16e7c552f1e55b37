// What an entry's keywords do to the streams of one recording, where that is
// harm or nothing: said the same way by lint --recording and by play.
#pragma once

#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/tuning/PsiScanner.h"
#include "host/tuning/StreamSightings.h"

namespace ambrelt::host {

// What the recording shows of one PID: its PMT entry, what its packets
// showed; either may be missing (nullptr) when the recording does not say.
struct StreamEvidence {
  const ElementaryStream* Listed = nullptr;
  const StreamSightings* Seen = nullptr;
};

// The entry of pid in the PMT of service sid, else in any PMT; nullptr when none lists it.
const ElementaryStream* ListedStream(const StreamPsi& psi, uint16_t sid, uint16_t pid);

// An aspect keyword on video the patcher cannot edit (H.264, HEVC); empty
// when it can or the recording does not say. where: "in FILE", for lint.
std::string OtherVideoWarning(const TChannelRecord& entry, const StreamEvidence& video, const std::string& where);

// An aspect keyword on video whose packets are scrambled and show no sequence
// header or parameter set: the plug-in sees only encrypted bytes. Empty otherwise.
std::string ScrambledVideoWarning(const TChannelRecord& entry, const StreamEvidence& video);

// An aspect keyword that asks for another shape than the programme guide of
// the entry's service says (its present event's component descriptor). Empty
// when they agree or the recording carries no guide for it. where: "in FILE".
// The active format description of the video counts where no guide does.
std::string GuideAspectWarning(const TChannelRecord& entry, const StreamPsi& psi, const StreamEvidence& video,
                               const std::string& where);

// AC3PES (with AC3 low nibble 1) on an APID that is not AC-3: the plug-in
// still relabels its PES packets as private stream 1, and players then take
// MPEG audio for AC-3. Empty when the payloads show AC-3 sync words, or
// neither the PMT nor the payloads say.
std::string Ac3PesWarning(const TChannelRecord& entry, const StreamEvidence& audio);

}  // namespace ambrelt::host
