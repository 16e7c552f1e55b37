// Keeping the bytes read before a rewind, handing them out again after it.
#include "host/play/ReplaySource.h"

#include <algorithm>
#include <cstring>

namespace ambrelt::host {

size_t ReplaySource::Read(uint8_t* buffer, size_t size) {
  if (!rewound_) {
    const size_t got = source_.Read(buffer, size);
    kept_.insert(kept_.end(), buffer, buffer + got);
    return got;
  }
  if (replayed_ < kept_.size()) {
    const size_t count = std::min(size, kept_.size() - replayed_);
    std::memcpy(buffer, kept_.data() + replayed_, count);
    replayed_ += count;
    // Handed out: the memory goes back before the long stream that follows.
    if (replayed_ == kept_.size()) {
      std::vector<uint8_t>().swap(kept_);
      replayed_ = 0;
    }
    return count;
  }
  return source_.Read(buffer, size);
}

void ReplaySource::Rewind() { rewound_ = true; }

}  // namespace ambrelt::host
