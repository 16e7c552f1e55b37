// A PSI scanner over the whole recording; a new one for each PAT that differs.
#include "host/tuning/ChannelFollower.h"

#include <utility>

#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

// The fields a viewer's channel record takes from the tables.
bool SameTables(const TChannelRecord& a, const TChannelRecord& b) {
  return a.StreamID == b.StreamID && a.SID == b.SID && a.PMTPID == b.PMTPID && a.PCRPID == b.PCRPID &&
         a.VPID == b.VPID && a.APID == b.APID && a.AC3 == b.AC3;
}

// "VPID 512 (0x0200) to 768 (0x0300), AC3 1 to 0": the fields that changed.
std::string PidsChange(const TChannelRecord& from, const TChannelRecord& to) {
  std::string text;
  auto field = [&](const char* name, const std::string& a, const std::string& b) {
    if (a != b) text.append(text.empty() ? "" : ", ").append(std::string(name) + " " + a + " to " + b);
  };
  field("PMTPID", PidText(from.PMTPID), PidText(to.PMTPID));
  field("PCRPID", PidText(from.PCRPID), PidText(to.PCRPID));
  field("VPID", PidText(from.VPID), PidText(to.VPID));
  field("APID", PidText(from.APID), PidText(to.APID));
  field("AC3", std::to_string(from.AC3), std::to_string(to.AC3));
  return text;
}

}  // namespace

ChannelFollower::ChannelFollower(const TChannelRecord& tuned, const TuningOptions& options)
    : ChannelFollower(std::vector<uint16_t>{tuned.SID}, options) {}

ChannelFollower::ChannelFollower(const std::vector<uint16_t>& sids, const TuningOptions& options) : options_(options) {
  for (uint16_t sid : sids) follows_.push_back(Follow{sid, std::nullopt, std::nullopt, false});
  Restart();
  patPending_ = true;  // the first PAT says whether the PAT lists each service
}

ChannelFollower::~ChannelFollower() = default;

void ChannelFollower::Restart() {
  scanner_ = std::make_unique<PsiScanner>(/*withSdt=*/false);
  scanner_->WatchPatChanges();
}

// The new PAT is complete: what it asks of each tuned channel, decided
// afresh from the channel tuned now, so that a PAT that brings the service
// back before any PMT came undoes what the one before asked.
void ChannelFollower::OnNewPat() {
  std::unordered_map<uint16_t, const Programme*> listed;  // the first programme of each service id
  for (const Programme& programme : scanner_->Tables().Programmes) listed.emplace(programme.Sid, &programme);
  bySid_.clear();
  takingFirst_.clear();
  for (size_t i = 0; i < follows_.size(); ++i) {
    Follow& follow = follows_[i];
    const auto found = listed.find(follow.Sid);
    OnNewPat(follow, found == listed.end() ? nullptr : found->second);
    if (follow.TakeFirst)
      takingFirst_.push_back(i);
    else
      bySid_[follow.Sid].push_back(i);
  }
}

void ChannelFollower::OnNewPat(Follow& follow, const Programme* followed) {
  follow.TuneWhy.reset();
  follow.TakeFirst = false;
  const StreamPsi& psi = scanner_->Tables();
  if (!follow.Current) {
    // Nothing tuned from the tables yet: their first channel is what the run tuned to.
    follow.TakeFirst = !followed;
    return;
  }
  const TChannelRecord& current = *follow.Current;
  if (psi.StreamId != current.StreamID) {
    // Another transport stream: the same service when it carries it, as a viewer keeps its channel.
    follow.TuneWhy = "the PAT's transport stream id changed from " + std::to_string(current.StreamID) + " to " +
                     std::to_string(psi.StreamId);
    follow.TakeFirst = !followed;
  } else if (!followed) {
    follow.TuneWhy = "service " + std::to_string(follow.Sid) + " left the PAT";
    follow.TakeFirst = true;
  } else if (followed->PmtPid != current.PMTPID) {
    follow.TuneWhy = "the PAT moved the PMT of service " + std::to_string(follow.Sid) + " from PID " +
                     PidText(current.PMTPID) + " to " + PidText(followed->PmtPid);
  }
  // Otherwise the tuned service is where it was: the services beside it changed, not the channel.
}

std::optional<ChannelChange> ChannelFollower::OnPmt(Follow& follow, const Programme& programme, uint64_t packet) {
  follow.Sid = programme.Sid;
  follow.TakeFirst = false;
  const TChannelRecord record = ChannelOfProgramme(scanner_->Tables(), programme, options_);
  const std::optional<TChannelRecord> before = std::exchange(follow.Current, record);
  std::optional<std::string> why = std::exchange(follow.TuneWhy, std::nullopt);
  // The recording's first tables are what the run tuned to.
  if (!before || SameTables(*before, record)) return std::nullopt;
  if (!why) why = "the PMT of service " + std::to_string(follow.Sid) + " changed " + PidsChange(*before, record);
  return ChannelChange{packet, *why, record};
}

std::vector<std::pair<size_t, ChannelChange>> ChannelFollower::PushAll(uint8_t* bytes, uint64_t packet) {
  scanner_->Push(bytes);
  if (scanner_->PatChanged()) {
    // A fresh scanner reads the new PAT and its PMTs, from the packet that
    // completed it on (a PAT in one packet is read at once).
    patPending_ = true;
    Restart();
    scanner_->Push(bytes);
  }
  if (patPending_ && scanner_->PatSeen()) {
    patPending_ = false;
    OnNewPat();
  }
  std::vector<std::pair<size_t, ChannelChange>> changes;
  for (size_t index : scanner_->TakeChangedProgrammes()) {
    const Programme& programme = scanner_->Tables().Programmes[index];
    std::vector<size_t> waiting;
    if (const auto found = bySid_.find(programme.Sid); found != bySid_.end()) waiting = found->second;
    // Those whose service left take this one, and wait for it from now on.
    for (size_t taker : std::exchange(takingFirst_, {})) {
      waiting.push_back(taker);
      bySid_[programme.Sid].push_back(taker);
    }
    for (size_t i : waiting)
      if (std::optional<ChannelChange> change = OnPmt(follows_[i], programme, packet))
        changes.emplace_back(i, std::move(*change));
  }
  return changes;
}

std::optional<ChannelChange> ChannelFollower::Push(uint8_t* bytes, uint64_t packet) {
  std::optional<ChannelChange> change;
  // A PAT that lists the service twice: the channel after both is the one tuned.
  for (auto& [index, next] : PushAll(bytes, packet))
    if (index == 0) change = std::move(next);
  return change;
}

}  // namespace ambrelt::host
