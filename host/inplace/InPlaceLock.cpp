// The claim beside the recording and the lock on it, over the ports' calls.
#include "host/inplace/InPlaceLock.h"

#include <ctime>

#include "host/os/FileLoops.h"
#include "host/os/FileSystem.h"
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

sys::File TakeClaim(const std::string& path, const sys::Place& place, const std::string& claimName) {
  const std::string claimPath = place.FolderPath + claimName;
  for (int attempt = 0; attempt < kLeftClaimAttempts; ++attempt) {
    const sys::Claim claim = sys::ClaimIn(place.Folder, claimName, HolderText());
    switch (claim.Result) {
      case sys::ClaimResult::kTaken:
        return claim.Handle;
      case sys::ClaimResult::kHeld: {
        // In a shared folder the run may be another user's: said so.
        const std::string whose =
            claim.Owner && !claim.Owner->OwnedByUs ? " of user " + claim.Owner->Owner : std::string();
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
        sys::ReleaseClaim(place.Folder, claimName, claim.Handle);
        break;
      }
      case sys::ClaimResult::kUnreadable:
        RefuseInPlace(path, "the claim " + claimPath + " " + DistrustOf(claim.Owner).value_or("cannot be read") +
                                ": another user's run may be patching it");
      case sys::ClaimResult::kNotRegular:
        RefuseInPlace(path, claimPath + " is in the way (not a regular file)");
      case sys::ClaimResult::kFailed:
        ThrowSystemError("lock", claimPath);
    }
  }
  RefuseInPlace(path, "the claim " + claimPath + " keeps being made anew by other runs");
}

void LockRecording(const std::string& path, sys::File file) {
  const sys::LockResult locked = sys::LockExclusively(file);
  if (locked == sys::LockResult::kLocked) return;
  // Anyone who may read the file may lock it: the holder is another run of
  // the host under another name, or another program.
  if (locked == sys::LockResult::kHeld)
    RefuseInPlace(path, "another run is patching it under another name, or another program holds a lock on it");
  if (locked == sys::LockResult::kHeldShared)
    RefuseInPlace(path, "another program holds a shared lock on it (it is reading it)");
  throw HostError("cannot lock " + path + ": " + sys::ErrorText());
}

}  // namespace

InPlaceLock::InPlaceLock(const std::string& path) {
  // Without waiting: a pipe planted there is refused below, not waited on.
  sys::Walk walk = WalkOrThrow(path, sys::Use::kReadRegular, "patch", path + " in place");
  folder_ = sys::Handle(walk.At.Folder);
  place_ = walk.At;
  recording_ = sys::Handle(walk.Opened);
  if (walk.Found == sys::Kind::kMissing)
    throw HostError("cannot patch " + path + " in place: it does not exist");
  // No claim is made beside a folder, a device or a pipe.
  if (!recording_.Valid() || sys::KindOf(recording_.Get()) != sys::Kind::kRegular)
    RefuseInPlace(path, "it is not a regular file");
  claimName_ = ClaimNameOf(place_.Name);
  claim_ = TakeClaim(path, place_, claimName_);
  try {
    LockRecording(path, recording_.Get());
  } catch (const HostError&) {
    sys::ReleaseClaim(place_.Folder, claimName_, claim_);
    throw;
  }
}

InPlaceLock::~InPlaceLock() {
  recording_.Reset();
  sys::ReleaseClaim(place_.Folder, claimName_, claim_);
}

}  // namespace ambrelt::host
