// UTF-8 for the host's output: code points encoded, text of unknown
// encoding made valid with every unreadable byte replaced, and text from
// outside made safe to print inside one line.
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

// Text that came from outside (a broadcast name) as the text output may
// print it inside one line: ValidUtf8, and each control character shown as
// U+FFFD: C0 (U+0000-U+001F: NUL, line feed, carriage return among them),
// DEL, C1 (U+0080-U+009F, NEL among them) and the line and paragraph
// separators U+2028 and U+2029. So it can neither end a comment line of a
// patch file nor cut the output. JSON keeps such text as it is: it escapes it.
std::string PrintableText(std::string_view text);

}  // namespace ambrelt::host
