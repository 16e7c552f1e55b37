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

const Programme* Listed(const StreamPsi& psi, uint16_t sid) {
  for (const Programme& programme : psi.Programmes)
    if (programme.Sid == sid) return &programme;
  return nullptr;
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
    : options_(options), sid_(tuned.SID) {
  Restart();
  patPending_ = true;  // the first PAT says whether the PAT lists the service
}

ChannelFollower::~ChannelFollower() = default;

void ChannelFollower::Restart() {
  scanner_ = std::make_unique<PsiScanner>(/*withSdt=*/false);
  scanner_->WatchPatChanges();
}

// The new PAT is complete: what it asks of the tuned channel, decided afresh
// from the channel tuned now, so that a PAT that brings the service back
// before any PMT came undoes what the one before asked.
void ChannelFollower::OnNewPat() {
  tuneWhy_.reset();
  takeFirst_ = false;
  const StreamPsi& psi = scanner_->Tables();
  const Programme* followed = Listed(psi, sid_);
  if (!current_) {
    // Nothing tuned from the tables yet: their first channel is what the run tuned to.
    takeFirst_ = !followed;
    return;
  }
  if (psi.StreamId != current_->StreamID) {
    // Another transport stream: the same service when it carries it, as a viewer keeps its channel.
    tuneWhy_ = "the PAT's transport stream id changed from " + std::to_string(current_->StreamID) + " to " +
               std::to_string(psi.StreamId);
    takeFirst_ = !followed;
  } else if (!followed) {
    tuneWhy_ = "service " + std::to_string(sid_) + " left the PAT";
    takeFirst_ = true;
  } else if (followed->PmtPid != current_->PMTPID) {
    tuneWhy_ = "the PAT moved the PMT of service " + std::to_string(sid_) + " from PID " +
               PidText(current_->PMTPID) + " to " + PidText(followed->PmtPid);
  }
  // Otherwise the tuned service is where it was: the services beside it changed, not the channel.
}

std::optional<ChannelChange> ChannelFollower::OnPmt(const Programme& programme, uint64_t packet) {
  if (programme.Sid != sid_) {
    if (!takeFirst_) return std::nullopt;
    sid_ = programme.Sid;
  }
  takeFirst_ = false;
  const TChannelRecord record = ChannelOfProgramme(scanner_->Tables(), programme, options_);
  const std::optional<TChannelRecord> before = std::exchange(current_, record);
  std::optional<std::string> why = std::exchange(tuneWhy_, std::nullopt);
  // The recording's first tables are what the run tuned to.
  if (!before || SameTables(*before, record)) return std::nullopt;
  if (!why) why = "the PMT of service " + std::to_string(sid_) + " changed " + PidsChange(*before, record);
  return ChannelChange{packet, *why, record};
}

std::optional<ChannelChange> ChannelFollower::Push(uint8_t* bytes, uint64_t packet) {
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
  std::optional<ChannelChange> change;
  for (size_t index : scanner_->TakeChangedProgrammes()) {
    // A PAT that lists the service twice: the channel after both is the one tuned.
    if (std::optional<ChannelChange> next = OnPmt(scanner_->Tables().Programmes[index], packet)) change = std::move(next);
  }
  return change;
}

}  // namespace ambrelt::host
