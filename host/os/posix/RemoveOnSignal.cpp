// Signal handlers that unlink one file, then let the signal end the process.
#include "host/os/posix/RemoveOnSignal.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

namespace ambrelt::host::sys {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = std::size(kEndingSignals);

// Filled before the handlers are installed: a handler may only read it.
char* gPath = nullptr;
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

void RemoveAndEnd(int signal) {
  if (gPath) unlink(gPath);  // async-signal-safe, as are the calls below
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  sigemptyset(&ending.sa_mask);
  sigaction(signal, &ending, nullptr);
  raise(signal);  // delivered as soon as this handler returns
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
  KeepOnSignal();
  gPath = new char[path.size() + 1];
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  struct sigaction remove {};
  remove.sa_handler = &RemoveAndEnd;
  // One removal at a time: the other ending signals wait for the handler.
  remove.sa_mask = EndingSignalSet();
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kEndingSignals[i], nullptr, &gPrevious[i]) != 0 || gPrevious[i].sa_handler == SIG_IGN) continue;
    gInstalled[i] = sigaction(kEndingSignals[i], &remove, nullptr) == 0;
  }
}

void KeepOnSignal() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
  delete[] gPath;
  gPath = nullptr;
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t ending = EndingSignalSet();
  sigprocmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ambrelt::host::sys
