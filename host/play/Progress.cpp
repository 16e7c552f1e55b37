// Redraws one line with a carriage return, once per whole percent.
#include "host/play/Progress.h"

#include <cstdio>
#include <string>

namespace ambrelt::host {

namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(uint64_t total, bool enabled) : total_(total), shown_(enabled && total >= kProgressMinimumBytes) {}

ProgressBar::~ProgressBar() {
  // Blanks 72 columns: the bar's 40, 13 for the fixed text and percentage, and 19 for the digits
  // of both MiB figures.
  if (shown_ && percent_ >= 0) std::fprintf(stderr, "\r%*s\r", kBarWidth + 32, "");
}

void ProgressBar::Update(uint64_t done) {
  if (!shown_) return;
  // An input that outgrows total_ stays at 100. The division is reached only when shown, so total_
  // is at least 64 MiB, never zero.
  const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent == percent_) return;
  percent_ = percent;
  // Rounds down: 99 percent fills 39 of 40 cells, so only 100 fills the bar.
  const int filled = percent * kBarWidth / 100;
  const std::string bar = std::string(static_cast<size_t>(filled), '#') + std::string(kBarWidth - filled, ' ');
  std::fprintf(stderr, "\r[%s] %3d%% %llu/%llu MiB", bar.c_str(), percent,
               static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total_ >> 20));
  std::fflush(stderr);
}

}  // namespace ambrelt::host
