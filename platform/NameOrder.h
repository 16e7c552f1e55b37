// The order in which POSIX directory listings are handed out, since readdir
// gives none that stays put: by name, ASCII letters compared without case,
// every byte as an unsigned value (as a file system that sorts names does).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"

namespace ambrelt::platform {

// Names equal without case keep a fixed order by their bytes.
inline bool NameBefore(const std::string& a, const std::string& b) {
  // char is signed here: a byte above 0x7F would otherwise sort before 'A'.
  const auto folded = [](char x, char y) {
    return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

inline void SortByName(std::vector<std::string>& names) { std::sort(names.begin(), names.end(), NameBefore); }

}  // namespace ambrelt::platform
