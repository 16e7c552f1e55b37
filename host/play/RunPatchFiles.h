// The patch files of a run, read when the plug-in reads them (it is handed
// the window, or reloads) and not at every tune: each tune is explained from
// them, and a channel the recording changes to again and again is walked once.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/UTuner.h"
#include "host/play/TuneExplanation.h"

namespace ambrelt::host {

class GivenPatchFiles;

class RunPatchFiles {
 public:
  // given: the files of --patch copied into programDir, named as the user
  // gave them; read at each reading, so it outlives the calls to Reload.
  RunPatchFiles(std::string programDir, const GivenPatchFiles* given);
  RunPatchFiles(const RunPatchFiles&) = delete;
  RunPatchFiles& operator=(const RunPatchFiles&) = delete;

  // The plug-in read its patch files again.
  void Reload();
  // What a tune to channel selects now, every entry's difference included.
  TuneExplanation Explain(const TChannelRecord& channel) const;
  // The same in one line; valid as long as this object, whatever reloads come.
  const BriefTune& Brief(const TChannelRecord& channel);

 private:
  using ChannelBytes = std::array<uint8_t, sizeof(TChannelRecord)>;
  std::string programDir_;
  const GivenPatchFiles* given_;
  // Each reading; the briefs made from an older one still point into it.
  std::vector<std::unique_ptr<const LoadedPatchFiles>> readings_;
  std::map<ChannelBytes, BriefTune> briefs_;  // of the latest reading, by channel
};

}  // namespace ambrelt::host
