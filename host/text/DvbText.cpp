// The DVB character tables the host reads, decoded into UTF-8.
#include "host/text/DvbText.h"

#include <string_view>

#include "host/text/Utf8.h"

namespace ambrelt::host {

namespace {

#include "host/text/Iso8859Tables.inc"

constexpr uint8_t kFirstTextByte = 0x20;        // lower first bytes name the table
constexpr uint8_t kFirstIso8859Selector = 0x01;  // 0x01 is ISO 8859-5 ... 0x0B is ISO 8859-15
constexpr uint8_t kLastIso8859Selector = 0x0B;
constexpr uint8_t kIso8859PartOfFirstSelector = 5;
constexpr uint8_t kIso8859ByPart = 0x10;        // then 0x00 and the part number
constexpr size_t kIso8859ByPartSize = 3;
constexpr uint8_t kUcs2 = 0x11;                 // ISO/IEC 10646 Basic Multilingual Plane, big-endian pairs
constexpr uint8_t kUtf8 = 0x15;
constexpr uint8_t kIso8859PartCount = 16;

constexpr uint8_t kFirstControlCode = 0x80;  // 0x80-0x9F: control codes in every one-byte table
constexpr uint8_t kLastControlCode = 0x9F;
constexpr uint8_t kLineBreak = 0x8A;
constexpr uint8_t kFirstUpperHalf = 0xA0;
constexpr uint8_t kFirstDiacritic = 0xC1;  // default table: 0xC1-0xCF put a mark on the next letter
constexpr uint8_t kLastDiacritic = 0xCF;

// The default table's upper half, 0xA0-0xFF; 0 where it has no character.
// 0xC1-0xCF hold the combining marks the diacritic bytes put on the next letter.
constexpr char16_t kDefaultUpperHalf[96] = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AC, 0x00A5, 0x0000, 0x00A7,  // 0xA0
    0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191, 0x2192, 0x2193,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x0000, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,  // 0xC0
    0x0308, 0x0000, 0x030A, 0x0327, 0x0000, 0x030B, 0x0328, 0x030C,  // 0xC8
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6,  // 0xD0
    0x0000, 0x0000, 0x0000, 0x0000, 0x215B, 0x215C, 0x215D, 0x215E,  // 0xD8
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0x0000, 0x0132, 0x013F,  // 0xE0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,  // 0xE8
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,  // 0xF0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD,  // 0xF8
};

// What a table the host cannot read comes out as.
std::string Unreadable() {
  std::string text;
  AppendUtf8(text, kReplacementCharacter);
  return text;
}

bool IsControlCode(uint8_t byte) { return byte >= kFirstControlCode && byte <= kLastControlCode; }

// A line break shows as a space; the other control codes (emphasis) show as nothing.
void AppendControlCode(std::string& text, uint8_t byte) {
  if (byte == kLineBreak) text += ' ';
}

void AppendCodePoint(std::string& text, char32_t c) { AppendUtf8(text, c == 0 ? kReplacementCharacter : c); }

std::string DefaultTable(std::span<const uint8_t> bytes) {
  std::string text;
  char32_t pendingMark = 0;  // a diacritic waits for the letter it goes on
  for (const uint8_t byte : bytes) {
    if (IsControlCode(byte)) {
      AppendControlCode(text, byte);
      continue;
    }
    if (byte >= kFirstDiacritic && byte <= kLastDiacritic) {
      if (pendingMark) AppendCodePoint(text, pendingMark);
      pendingMark = kDefaultUpperHalf[byte - kFirstUpperHalf];
      if (!pendingMark) AppendCodePoint(text, 0);
      continue;
    }
    AppendCodePoint(text, byte < kFirstUpperHalf ? char32_t{byte} : char32_t{kDefaultUpperHalf[byte - kFirstUpperHalf]});
    // Unicode puts the combining mark after its letter.
    if (pendingMark) AppendCodePoint(text, pendingMark);
    pendingMark = 0;
  }
  if (pendingMark) AppendCodePoint(text, pendingMark);
  return text;
}

std::string Iso8859(uint8_t part, std::span<const uint8_t> bytes) {
  if (part == 0 || part > kIso8859PartCount) return Unreadable();
  std::string text;
  for (const uint8_t byte : bytes) {
    if (IsControlCode(byte))
      AppendControlCode(text, byte);
    else
      AppendCodePoint(text, byte < kFirstUpperHalf ? char32_t{byte}
                                                   : char32_t{kIso8859UpperHalf[part - 1][byte - kFirstUpperHalf]});
  }
  return text;
}

std::string Ucs2(std::span<const uint8_t> bytes) {
  std::string text;
  // Whole pairs only: a lone last byte is no character.
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2)
    AppendUtf8(text, static_cast<char32_t>((bytes[at] << 8) | bytes[at + 1]));
  if (bytes.size() % 2) AppendUtf8(text, kReplacementCharacter);
  return text;
}

}  // namespace

std::string DvbTextToUtf8(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes[0] >= kFirstTextByte) return DefaultTable(bytes);
  const uint8_t selector = bytes[0];
  if (selector >= kFirstIso8859Selector && selector <= kLastIso8859Selector)
    return Iso8859(static_cast<uint8_t>(selector - kFirstIso8859Selector + kIso8859PartOfFirstSelector),
                   bytes.subspan(1));
  if (selector == kIso8859ByPart) {
    if (bytes.size() < kIso8859ByPartSize || bytes[1] != 0) return Unreadable();
    return Iso8859(bytes[2], bytes.subspan(kIso8859ByPartSize));
  }
  if (selector == kUcs2) return Ucs2(bytes.subspan(1));
  if (selector == kUtf8) {
    const std::span<const uint8_t> rest = bytes.subspan(1);
    return ValidUtf8(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  }
  // Korean, Chinese and encoding_type_id tables are not read here.
  return Unreadable();
}

}  // namespace ambrelt::host
