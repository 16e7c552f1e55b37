// DVB text into UTF-8: each character table the host reads, and valid UTF-8 whatever the bytes.
#include "host/text/DvbText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text/Utf8.h"

namespace ambrelt::host {
namespace {

struct Case {
  const char* Name;
  std::vector<uint8_t> Bytes;
  std::string Utf8;
};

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
  for (int first = 0; first < 0x20; ++first) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(first)};
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<uint8_t>(byte));
    const std::string text = DvbTextToUtf8(bytes);
    EXPECT_EQ(ValidUtf8(text), text) << "table byte " << first;
  }
}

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

}  // namespace
}  // namespace ambrelt::host
