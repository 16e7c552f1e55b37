// A progress bar on standard error while a large recording plays.
#pragma once

#include <cstdint>

namespace ambrelt::host {

// Below this an input plays too fast for a bar to help.
constexpr uint64_t kProgressMinimumBytes = uint64_t{64} << 20;

class ProgressBar {
 public:
  // Shown only when enabled and total is at least kProgressMinimumBytes.
  ProgressBar(uint64_t total, bool enabled);
  ~ProgressBar();  // clears the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t done);

 private:
  uint64_t total_;
  bool shown_;
  int percent_ = -1;
};

}  // namespace ambrelt::host
