// A PSI scanner over the whole recording; a new one for each new PAT.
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
}

ChannelFollower::~ChannelFollower() = default;

void ChannelFollower::Restart() {
  scanner_ = std::make_unique<PsiScanner>(/*withSdt=*/false);
  scanner_->WatchPatChanges();
}

std::optional<ChannelChange> ChannelFollower::Push(uint8_t* bytes, uint64_t packet) {
  scanner_->Push(bytes);
  if (scanner_->PatChanged()) {
    // A fresh scanner reads the new PAT and its PMTs, from the packet that
    // completed it on (a PAT in one packet is read at once).
    newPat_ = true;
    Restart();
    scanner_->Push(bytes);
  }
  for (size_t index : scanner_->TakeChangedProgrammes()) {
    const StreamPsi& psi = scanner_->Tables();
    const Programme& programme = psi.Programmes[index];
    if (newPat_) {
      // After a new PAT, its first programme whose PMT comes is the channel.
      newPat_ = false;
      const TChannelRecord record = ChannelOfProgramme(psi, programme, options_);
      sid_ = record.SID;
      const std::optional<TChannelRecord> before = std::exchange(current_, record);
      if (!before || SameTables(*before, record)) continue;
      std::string why = "the PAT changed";
      if (record.StreamID != before->StreamID)
        why = "the PAT's transport stream id changed from " + std::to_string(before->StreamID) + " to " +
              std::to_string(record.StreamID);
      else if (!Listed(psi, before->SID))
        why = "service " + std::to_string(before->SID) + " left the PAT";
      return ChannelChange{packet, why, record};
    }
    // Another service counts only while the followed one is not in the PAT at all.
    if (programme.Sid != sid_) {
      if (current_ || Listed(psi, sid_)) continue;
      sid_ = programme.Sid;
    }
    const TChannelRecord record = ChannelOfProgramme(psi, programme, options_);
    const std::optional<TChannelRecord> before = std::exchange(current_, record);
    // The recording's first tables are what the run tuned to.
    if (!before || SameTables(*before, record)) continue;
    const std::string why = "the PMT of service " + std::to_string(sid_) + " changed " + PidsChange(*before, record);
    return ChannelChange{packet, why, record};
  }
  return std::nullopt;
}

}  // namespace ambrelt::host
