// DVB text into UTF-8: each character table the host reads, valid UTF-8 whatever
// the bytes, and printable on one line.
#include "host/text/DvbText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text/Utf8.h"

namespace ambrelt::host {
namespace {

// Checks the way from broadcast bytes to a printed line in its separate steps. DvbTextToUtf8
// decodes by the table that the leading bytes choose, ValidUtf8 replaces what is not UTF-8, and
// PrintableText replaces control characters and line separators. Decoding keeps control
// characters, so the last test runs decoding and printing one after the other. Cases hold
// std::string for the text because some of it contains NUL.
struct Case {
  const char* Name;
  std::vector<uint8_t> Bytes;
  std::string Utf8;
};

// A first byte such as 'A' or 0x86 is already text in the default table, while 0x01 or 0x10 0x00
// 0x02 is consumed as a table choice. The diacritic 0xC2 comes before its letter in the input but
// U+0301 follows it in the output, so the decoder has to hold it back until 'e' is written.
TEST(HostDvbTextTest, EachTable) {
  const Case cases[] = {
      {"plain ASCII, default table", {'A', 'R', 'D'}, "ARD"},
      {"default table: euro and a letter of its own", {0xA4, ' ', 0xE8}, "\u20AC \u0141"},
      {"default table: a diacritic goes on the next letter", {'Z', 0xC2, 'e'}, "Ze\u0301"},
      {"default table: emphasis dropped, line break a space", {0x86, 'A', 0x87, 0x8A, 'B'}, "A B"},
      {"default table: a byte it lacks", {'x', 0xC0}, "x\uFFFD"},
      {"ISO 8859-5 by 0x01", {0x01, 0xB0, 0xD0}, "\u0410\u0430"},
      {"ISO 8859-7 by 0x03", {0x03, 0xC1}, "\u0391"},
      {"ISO 8859-9 by 0x05", {0x05, 0xDD}, "\u0130"},
      {"ISO 8859-15 by 0x0B", {0x0B, 0xA4}, "\u20AC"},
      {"ISO 8859-2 by 0x10 0x00 0x02", {0x10, 0x00, 0x02, 0xA3}, "\u0141"},
      {"ISO 8859-1 by 0x10 0x00 0x01", {0x10, 0x00, 0x01, 0xE9}, "\u00E9"},
      {"ISO 8859 part beyond the sixteen", {0x10, 0x00, 0x11, 'a'}, "\uFFFD"},
      {"ISO 8859-12, never published: its lower half is ASCII still", {0x10, 0x00, 0x0C, 'a', 0xA0}, "a\uFFFD"},
      {"0x10 cut short", {0x10, 0x00}, "\uFFFD"},
      {"UCS-2", {0x11, 0x04, 0x10, 0x00, 0x41}, "\u0410A"},
      {"UCS-2 with a lone last byte", {0x11, 0x00, 0x41, 0x00}, "A\uFFFD"},
      {"UTF-8", {0x15, 0xC3, 0xA9}, "\u00E9"},
      {"UTF-8 that is broken", {0x15, 'a', 0xC3, 'b'}, "a\uFFFDb"},
      {"a table not read here (GB2312)", {0x13, 0xB0, 0xA1}, "\uFFFD"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DvbTextToUtf8(c.Bytes), c.Utf8) << c.Name;
}

// Whatever the bytes, the result is UTF-8 that ValidUtf8 keeps as it is.
TEST(HostDvbTextTest, AlwaysValidUtf8) {
  // Runs through the 32 values below 0x20 as the first byte, followed by all 256 byte values in
  // order. After 0x10 the next bytes 0x00 0x01 choose ISO 8859-1; after 0x11 the pairs include
  // 0xD8D9, a lone surrogate that must not be encoded as it is.
  for (int first = 0; first < 0x20; ++first) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(first)};
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<uint8_t>(byte));
    const std::string text = DvbTextToUtf8(bytes);
    EXPECT_EQ(ValidUtf8(text), text) << "table byte " << first;
  }
}

// One mark stands for one bad byte, not for one bad sequence: the three bytes of the surrogate
// give three marks. A bad lead byte must not swallow what follows, so the 'z' after 0xE9 survives.
TEST(HostDvbTextTest, ValidUtf8ReplacesEachUnreadableByte) {
  const Case cases[] = {
      {"valid stays", {}, "caf\u00E9 \U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.Utf8), c.Utf8) << c.Name;
  EXPECT_EQ(ValidUtf8("a\xE9z"), "a\uFFFDz");            // an 8-bit code-page letter
  EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\uFFFD\uFFFD");       // an overlong '/'
  EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
  EXPECT_EQ(ValidUtf8("\xE2\x82"), "\uFFFD\uFFFD");       // cut short
}

// Broadcast text printed inside one line: nothing in it may end the line or the output.
TEST(HostDvbTextTest, PrintableTextShowsEachControlCharacterReplaced) {
  // Replacement goes by character and does not merge neighbours: NEL is two bytes in UTF-8 yet
  // gives one mark, and CR LF gives two. The NUL case passes its length 3, since a string built
  // from the bare literal would end at the NUL.
  const struct {
    const char* Name;
    std::string Text;
    std::string Shown;
  } cases[] = {
      {"plain text stays", "Das Erste HD", "Das Erste HD"},
      {"letters beyond ASCII stay", "caf\u00E9 \u0410 \U0001F600 \u00A0", "caf\u00E9 \u0410 \U0001F600 \u00A0"},
      {"line feed and a section header after it", "A\n[Patch]\nPatchType=SCRAMBLEDFLAG",
       "A\uFFFD[Patch]\uFFFDPatchType=SCRAMBLEDFLAG"},
      {"carriage return, which also ends a patch file's line", "A\rB\r\nC", "A\uFFFDB\uFFFD\uFFFDC"},
      {"NUL inside", std::string("A\0B", 3), "A\uFFFDB"},
      {"tab, escape and the rest of C0 at its ends", "\x01\t\x1B\x1F", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"space, the first character that is no control", " ", " "},
      {"DEL", "A\x7F", "A\uFFFD"},
      {"C1 at its ends, NEL between", "\u0080\u0085\u009F", "\uFFFD\uFFFD\uFFFD"},
      {"line and paragraph separators", "A\u2028B\u2029C", "A\uFFFDB\uFFFDC"},
      {"their neighbours stay", "\u2027\u202F", "\u2027\u202F"},
      {"a byte that is not UTF-8", "A\x8A" "B", "A\uFFFDB"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.Text), c.Shown) << c.Name;
}

// A NUL or a line break a table can carry decodes as it is (JSON escapes it),
// and prints replaced, from every table that has one.
TEST(HostDvbTextTest, ControlCharactersOfEachTablePrintReplaced) {
  const Case cases[] = {
      {"UCS-2 NUL", {0x11, 0x00, 'A', 0x00, 0x00, 0x00, 'B'}, std::string("A\0B", 3)},
      {"UCS-2 line separator", {0x11, 0x00, 'A', 0x20, 0x28}, "A\u2028"},
      {"UTF-8 NUL and line feed", {0x15, 'A', 0x00, '\n', 'B'}, std::string("A\0\nB", 4)},
      {"UTF-8 NEL", {0x15, 'A', 0xC2, 0x85}, "A\u0085"},
      {"default table line feed", {'A', '\n', 'B'}, "A\nB"},
      {"ISO 8859-1 carriage return", {0x10, 0x00, 0x01, 'A', '\r'}, "A\r"},
  };
  for (const Case& c : cases) {
    const std::string decoded = DvbTextToUtf8(c.Bytes);
    EXPECT_EQ(decoded, c.Utf8) << c.Name;
    const std::string shown = PrintableText(decoded);
    // The length 3 puts NUL into the search set. Without it the set would be empty and the search
    // would find nothing in any text.
    EXPECT_EQ(shown.find_first_of(std::string("\0\n\r", 3)), std::string::npos) << c.Name;
    // Shows that the character was replaced and not just dropped. For U+2028 and NEL this is the
    // check that counts, as the search above does not look for them.
    EXPECT_NE(shown.find("\uFFFD"), std::string::npos) << c.Name;
  }
}

}  // namespace
}  // namespace ambrelt::host
