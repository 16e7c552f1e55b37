// Signal handlers that unlink one file and one folder's files and the folder,
// then let the signal end the process.
#include "host/os/posix/RemoveOnSignal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ambrelt::host::sys {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = std::size(kEndingSignals);

// Changed only while the ending signals are held: a handler may only read them.
char* gPath = nullptr;
char* gFolder = nullptr;
char** gFolderFiles = nullptr;
size_t gFolderFileCount = 0;
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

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

void RemoveAndEnd(int signal) {
  // unlink, rmdir, sigaction and raise are async-signal-safe.
  if (gPath) unlink(gPath);
  for (size_t i = 0; i < gFolderFileCount; ++i) unlink(gFolderFiles[i]);
  if (gFolder) rmdir(gFolder);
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
  if (gPath || gFolder) return;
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

}  // namespace

void RemoveOnSignal(const std::string& path) {
  const EndingSignalsHeld held;
  delete[] gPath;
  gPath = Copy(path);
  Install();
}

void KeepOnSignal() {
  const EndingSignalsHeld held;
  delete[] gPath;
  gPath = nullptr;
  UninstallWhenUnused();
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

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t ending = EndingSignalSet();
  sigprocmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ambrelt::host::sys
