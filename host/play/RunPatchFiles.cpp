// One reading of the patch files per load or reload; briefs kept per channel.
#include "host/play/RunPatchFiles.h"

#include <cstring>
#include <utility>

#include "host/play/GivenPatchFiles.h"

namespace ambrelt::host {

RunPatchFiles::RunPatchFiles(std::string programDir, const GivenPatchFiles* given)
    : programDir_(std::move(programDir)), given_(given) {
  // The first reading is taken here, so readings_ is never empty and the back() in Explain and
  // Brief has an element.
  Reload();
}

void RunPatchFiles::Reload() {
  auto files = std::make_unique<LoadedPatchFiles>(LoadPatchFiles(programDir_));
  if (given_) given_->NameGivenFiles(*files);
  readings_.push_back(std::move(files));
  briefs_.clear();
}

TuneExplanation RunPatchFiles::Explain(const TChannelRecord& channel) const {
  return ExplainTune(channel, *readings_.back());
}

const BriefTune& RunPatchFiles::Brief(const TChannelRecord& channel) {
  ChannelBytes key;
  // The record's raw bytes serve as the key, so channels that differ in a single byte get separate
  // briefs.
  std::memcpy(key.data(), &channel, sizeof channel);
  // try_emplace leaves an existing brief alone, and the entries are walked just when the key was
  // new.
  const auto [brief, made] = briefs_.try_emplace(key);
  if (made) brief->second = BriefTuneTo(channel, *readings_.back());
  return brief->second;
}

}  // namespace ambrelt::host
