// Encoding code points, and checking UTF-8 byte by byte.
#include "host/text/Utf8.h"

namespace ambrelt::host {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

constexpr char32_t kLastC0 = 0x1F;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kFirstC1 = 0x80;  // NEL, U+0085, among them
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A valid sequence: its length in bytes (0 for none) and its code point.
struct Sequence {
  size_t Length = 0;
  char32_t Value = 0;
};

// The valid sequence at text[at]: the lead byte's length, the continuation
// bytes present, and no overlong form, surrogate or value beyond U+10FFFF.
Sequence ValidSequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {};
  }
  // The whole sequence must lie inside the text.
  if (length > text.size() - at) return {};
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return {};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallestOfLength[length] || value > kLastCodePoint) return {};
  if (value >= kFirstSurrogate && value <= kLastSurrogate) return {};
  return {length, value};
}

bool IsControl(char32_t c) {
  return c <= kLastC0 || c == kDelete || (c >= kFirstC1 && c <= kLastC1) || c == kLineSeparator ||
         c == kParagraphSeparator;
}

// text with each sequence that is not valid UTF-8, or that keep refuses, replaced.
template <typename Keep>
std::string Replaced(std::string_view text, Keep keep) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Sequence sequence = ValidSequenceAt(text, at);
    if (sequence.Length == 0) {
      AppendUtf8(kept, kReplacementCharacter);
      ++at;
      continue;
    }
    if (keep(sequence.Value))
      kept.append(text.substr(at, sequence.Length));
    else
      AppendUtf8(kept, kReplacementCharacter);
    at += sequence.Length;
  }
  return kept;
}

}  // namespace

void AppendUtf8(std::string& text, char32_t c) {
  if (c > kLastCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate)) c = kReplacementCharacter;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ValidUtf8(std::string_view text) {
  return Replaced(text, [](char32_t) { return true; });
}

std::string PrintableText(std::string_view text) {
  return Replaced(text, [](char32_t c) { return !IsControl(c); });
}

}  // namespace ambrelt::host
