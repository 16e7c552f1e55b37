// The claim beside the recording and the lock on it, over the ports' calls.
#include "host/inplace/InPlaceLock.h"

#include <ctime>

#include "host/os/FileLoops.h"
#include "host/os/HostError.h"
#include "host/os/HostSystem.h"
#include "host/inplace/InPlaceFiles.h"
#include "host/inplace/LeftFiles.h"

namespace ambrelt::host {

namespace {

// "process 1234, started 2026-12-17 01:23:45 UTC": who holds the claim, as a second run reports it.
std::string HolderText() {
  const std::time_t now = std::time(nullptr);
  char started[32] = "?";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", utc);
  return "process " + std::to_string(OwnProcessId()) + ", started " + started;
}

// A planted file's text is shown, never obeyed: its first line, printable bytes only.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, text.find('\n'))) shown += (c >= ' ' && c != '\x7f') ? c : '?';
  return shown;
}

constexpr int kLeftClaimAttempts = 3;  // a claim left by a dead run is removed, and the name claimed anew

sys::File TakeClaim(const std::string& path, const std::string& claimPath) {
  for (int attempt = 0; attempt < kLeftClaimAttempts; ++attempt) {
    const sys::Claim claim = sys::ClaimName(claimPath, HolderText());
    switch (claim.Result) {
      case sys::ClaimResult::kTaken:
        return claim.Handle;
      case sys::ClaimResult::kHeld: {
        // In a shared folder the run may be another user's: said so.
        const std::optional<sys::Ownership> owner = sys::OwnershipOf(claimPath);
        const std::string whose = owner && !owner->OwnedByUs ? " of user " + owner->Owner : std::string();
        RefuseInPlace(path, "another run" + whose + " is patching it" +
                                (claim.HeldBy.empty() ? std::string() : " (" + Printable(claim.HeldBy) + ")"));
      }
      case sys::ClaimResult::kLeft: {
        // Left by a run that ended without letting go: taken over only when it is ours alone.
        const std::optional<std::string> distrust = DistrustOf(sys::OwnershipOf(claim.Handle));
        if (distrust) {
          sys::Close(claim.Handle);
          RefuseInPlace(path, "the claim " + claimPath + ", which no run holds, " + *distrust);
        }
        sys::ReleaseName(claimPath, claim.Handle);
        break;
      }
      case sys::ClaimResult::kUnreadable:
        RefuseInPlace(path, "the claim " + claimPath + " " +
                                DistrustOf(sys::OwnershipOf(claimPath)).value_or("cannot be read") +
                                ": another user's run may be patching it");
      case sys::ClaimResult::kNotRegular:
        RefuseInPlace(path, claimPath + " is in the way (not a regular file)");
      case sys::ClaimResult::kFailed:
        ThrowSystemError("lock", claimPath);
    }
  }
  RefuseInPlace(path, "the claim " + claimPath + " keeps being made anew by other runs");
}

sys::File LockRecording(const std::string& path) {
  const sys::File file = sys::Open(sys::Resolved(path), sys::Use::kReadRegular);
  if (file == sys::kNoFile) ThrowSystemError("patch", path + " in place");
  const bool regular = sys::KindOf(file) == sys::Kind::kRegular;
  const sys::LockResult locked = regular ? sys::LockExclusively(file) : sys::LockResult::kFailed;
  if (locked == sys::LockResult::kLocked) return file;
  const std::string reason = sys::ErrorText();
  sys::Close(file);
  if (!regular) RefuseInPlace(path, "it is not a regular file");
  if (locked == sys::LockResult::kHeld) RefuseInPlace(path, "another run is patching it under another name");
  if (locked == sys::LockResult::kHeldShared)
    RefuseInPlace(path, "another program holds a shared lock on it (it is reading it)");
  throw HostError("cannot lock " + path + ": " + reason);
}

}  // namespace

InPlaceLock::InPlaceLock(const std::string& path) : claimPath_(ClaimPath(path)) {
  RefuseLinkMadeByOther("patch", path + " in place", path);
  // No claim is made beside a device or a pipe; the open file is checked again below.
  const sys::Kind kind = sys::KindOf(path);
  if (kind != sys::Kind::kRegular && kind != sys::Kind::kMissing) RefuseInPlace(path, "it is not a regular file");
  claim_ = TakeClaim(path, claimPath_);
  try {
    recording_ = LockRecording(path);
  } catch (const HostError&) {
    sys::ReleaseName(claimPath_, claim_);
    throw;
  }
}

InPlaceLock::~InPlaceLock() {
  sys::Close(recording_);
  sys::ReleaseName(claimPath_, claim_);
}

}  // namespace ambrelt::host
