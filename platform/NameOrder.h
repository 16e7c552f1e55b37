// The order in which directory listings are handed out: by name, letters
// compared without case as Windows' own file system orders them, so that a
// set of patch files is read in the same order everywhere.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace ambrelt::platform {

inline char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names equal without case keep a fixed order by their bytes.
inline bool NameBefore(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) { return FoldCase(x) < FoldCase(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

inline void SortByName(std::vector<std::string>& names) { std::sort(names.begin(), names.end(), NameBefore); }

}  // namespace ambrelt::platform
