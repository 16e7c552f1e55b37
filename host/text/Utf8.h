// UTF-8 for the host's output: code points encoded, and text of unknown
// encoding made valid with every unreadable byte replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ambrelt::host {

// U+FFFD, shown where a byte could not be read as a character.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends code point in UTF-8; a surrogate or a value beyond U+10FFFF
// appends the replacement character.
void AppendUtf8(std::string& text, char32_t codePoint);

// text as it is where it is valid UTF-8, each byte that is not replaced.
std::string ValidUtf8(std::string_view text);

}  // namespace ambrelt::host
