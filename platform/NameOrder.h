// The order in which directory listings are handed out: by name, letters
// compared without case as Windows' own file system orders them, so that a
// set of patch files is read in the same order everywhere.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"

namespace ambrelt::platform {

// Names equal without case keep a fixed order by their bytes.
inline bool NameBefore(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) { return UpperAscii(x) < UpperAscii(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

inline void SortByName(std::vector<std::string>& names) { std::sort(names.begin(), names.end(), NameBefore); }

}  // namespace ambrelt::platform
