// Case folding of ASCII letters only: names in files and on command lines
// compare the same whatever the system's locale or code page.
#pragma once

#include <string>
#include <string_view>

namespace ambrelt::platform {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

}  // namespace ambrelt::platform
