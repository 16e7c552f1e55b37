// The integer syntax of the configuration files.
#include "channel/IniInteger.h"

namespace ambrelt {

namespace {

constexpr int kMaxSignificantHexDigits = 8;         // a 32-bit pattern
constexpr uint64_t kNegativeLimit = 2147483648ull;  // magnitude of the smallest int32
constexpr uint64_t kPositiveLimit = 2147483647ull;  // the largest int32

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t HexPrefixLength(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  return 0;
}

std::optional<uint32_t> ParseHexPattern(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint32_t pattern = 0;
  int significant = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (significant == 0 && digit == 0) continue;  // leading zeros do not count
    if (++significant > kMaxSignificantHexDigits) return std::nullopt;
    pattern = (pattern << 4) | static_cast<uint32_t>(digit);
  }
  return pattern;
}

// The magnitude, or nullopt once it passes limit (so it never overflows).
std::optional<uint64_t> ParseDecimalMagnitude(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return magnitude;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);

  if (const size_t prefix = HexPrefixLength(text); prefix > 0) {
    const std::optional<uint32_t> pattern = ParseHexPattern(text.substr(prefix));
    if (!pattern) return std::nullopt;
    // Negation of the pattern in unsigned arithmetic: "-$80000000" stays the smallest int32.
    return static_cast<int32_t>(negative ? 0u - *pattern : *pattern);
  }

  const std::optional<uint64_t> magnitude = ParseDecimalMagnitude(text, negative ? kNegativeLimit : kPositiveLimit);
  if (!magnitude) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
}

}  // namespace ambrelt
