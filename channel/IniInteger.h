// The integer syntax of the configuration files: decimal within the signed
// 32-bit range, or hexadecimal as a 32-bit pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ambrelt {

// Optional leading blanks, at most one sign directly before the number, then
// decimal digits whose value fits a signed 32-bit integer (outside is invalid,
// not wrapped), or "$", "x", "X", "0x" or "0X" and hexadecimal digits of which
// at most 8 are significant, taken as a two's-complement pattern and negated
// after a '-'. Anything else, a trailing blank included, is invalid: nullopt.
std::optional<int32_t> ParseIniInteger(std::string_view text);

}  // namespace ambrelt
