// Decimal text of a number for section names and notes. Not std::to_string:
// that instantiates a library template of default visibility, which an
// unoptimised build of the plug-in would export beside its own names.
#pragma once

#include <cstdio>
#include <string>

namespace ambrelt {

inline std::string DecimalText(long long value) {
  char text[24];  // 20 digits, a sign and the terminating zero fit
  const int length = std::snprintf(text, sizeof text, "%lld", value);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

}  // namespace ambrelt
