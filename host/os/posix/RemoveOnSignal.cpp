// Signal handlers that unlink the host's files and its folder, then let the
// signal end the process; and the ending signals held while the host must
// not be ended.
#include "host/os/posix/RemoveOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/os/FileSystem.h"

namespace ambrelt::host::sys {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = std::size(kEndingSignals);
constexpr size_t kSlots = 2;  // one per Removal

// Changed only while the ending signals are held: a handler may only read them.
char* gNames[kSlots] = {};
int gFolders[kSlots] = {-1, -1};
char* gFolder = nullptr;
char** gFolderFiles = nullptr;
size_t gFolderFileCount = 0;
// The last word: written before and after the signal's name, with their lengths.
char* gSayBefore = nullptr;
char* gSayAfter = nullptr;
size_t gSayBeforeLength = 0;
size_t gSayAfterLength = 0;
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

// Holds nest; the mask before the outermost one comes back at its end.
int gHeldDepth = 0;
sigset_t gMaskBeforeHold;

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

char* Copy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

// write is async-signal-safe; what it cannot write is let go.
void Say(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void RemoveAndEnd(int signal) {
  // unlinkat, unlink, rmdir, write, sigaction and raise are async-signal-safe.
  for (size_t slot = 0; slot < kSlots; ++slot)
    if (gNames[slot]) unlinkat(gFolders[slot], gNames[slot], 0);
  for (size_t i = 0; i < gFolderFileCount; ++i) unlink(gFolderFiles[i]);
  if (gFolder) rmdir(gFolder);
  if (gSayBefore) {
    const char* name = SignalName(signal);
    size_t length = 0;
    while (name[length]) ++length;
    Say(gSayBefore, gSayBeforeLength);
    Say(name, length);
    Say(gSayAfter, gSayAfterLength);
  }
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  sigemptyset(&ending.sa_mask);
  sigaction(signal, &ending, nullptr);
  raise(signal);  // delivered as soon as this handler returns
}

void Install() {
  struct sigaction remove {};
  remove.sa_handler = &RemoveAndEnd;
  // One removal at a time: the other ending signals wait for the handler.
  remove.sa_mask = EndingSignalSet();
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) continue;
    if (sigaction(kEndingSignals[i], nullptr, &gPrevious[i]) != 0 || gPrevious[i].sa_handler == SIG_IGN) continue;
    gInstalled[i] = sigaction(kEndingSignals[i], &remove, nullptr) == 0;
  }
}

// The previous handlers back once nothing is left to remove.
void UninstallWhenUnused() {
  if (gFolder || std::any_of(std::begin(gNames), std::end(gNames), [](const char* name) { return name; })) return;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

void ForgetFolder() {
  for (size_t i = 0; i < gFolderFileCount; ++i) delete[] gFolderFiles[i];
  delete[] gFolderFiles;
  delete[] gFolder;
  gFolderFiles = nullptr;
  gFolderFileCount = 0;
  gFolder = nullptr;
}

size_t SlotOf(Removal slot) { return static_cast<size_t>(slot); }

}  // namespace

void RemoveOnSignal(Removal slot, int folder, const std::string& name) {
  const EndingSignalsHeld held;
  delete[] gNames[SlotOf(slot)];
  gNames[SlotOf(slot)] = Copy(name);
  gFolders[SlotOf(slot)] = folder;
  Install();
}

void KeepOnSignal(Removal slot) {
  const EndingSignalsHeld held;
  delete[] gNames[SlotOf(slot)];
  gNames[SlotOf(slot)] = nullptr;
  gFolders[SlotOf(slot)] = -1;
  UninstallWhenUnused();
}

void KeepOnSignal() { KeepOnSignal(Removal::kTemporary); }

void SayOnEndingSignal(const std::string& before, const std::string& after) {
  const EndingSignalsHeld held;
  delete[] gSayBefore;
  delete[] gSayAfter;
  gSayBefore = gSayAfter = nullptr;
  gSayBeforeLength = gSayAfterLength = 0;
  if (before.empty() && after.empty()) return;
  gSayBefore = Copy(before);
  gSayAfter = Copy(after);
  gSayBeforeLength = before.size();
  gSayAfterLength = after.size();
}

void RemoveFolderOnSignal(const std::string& folder) {
  const EndingSignalsHeld held;
  ForgetFolder();
  gFolder = Copy(folder);
  Install();
}

void AddToFolderRemovedOnSignal(const std::string& path) {
  const EndingSignalsHeld held;
  char** files = new char*[gFolderFileCount + 1];
  std::copy(gFolderFiles, gFolderFiles + gFolderFileCount, files);
  files[gFolderFileCount] = Copy(path);
  delete[] gFolderFiles;
  gFolderFiles = files;
  ++gFolderFileCount;
}

void KeepFolderOnSignal() {
  const EndingSignalsHeld held;
  ForgetFolder();
  UninstallWhenUnused();
}

void HoldEndingSignals() {
  const sigset_t ending = EndingSignalSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &ending, &before);
  if (gHeldDepth++ == 0) gMaskBeforeHold = before;
}

std::optional<std::string> WaitingEndingSignal() {
  static constexpr struct {
    int Number;
    const char* Name;
  } kNames[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  sigset_t waiting;
  if (gHeldDepth == 0 || sigpending(&waiting) != 0) return std::nullopt;
  for (const auto& known : kNames)
    if (sigismember(&waiting, known.Number) == 1) return known.Name;
  return std::nullopt;
}

void ReleaseEndingSignals() {
  if (--gHeldDepth == 0) sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

}  // namespace ambrelt::host::sys
