// The hidden names the host keeps beside a file: the usual form while it
// fits, a shortened one for the longest names; and which hidden names are a
// run's unfinished copy, and whose.
#include <gtest/gtest.h>

#include <string>

#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {
namespace {

constexpr size_t kLongestSuffix = 18;  // ".ambrelt-undo.lock"

std::string Hidden(const std::string& file) { return FileNameOf(HiddenNameBeside(JoinPath("/r", file), kLongestSuffix)); }

// "." and name, built without operator+ on a literal, which one cross compiler misjudges.
std::string Dotted(const std::string& name) {
  std::string dotted = ".";
  dotted += name;
  return dotted;
}

bool ValidUtf8End(const std::string& text) {
  // No character cut: the last lead byte has all its continuation bytes.
  size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return true;
  const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
  const size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  return text.size() - (lead - 1) == length;
}

TEST(HostHiddenNamesTest, NamesThatFitKeepTheUsualFormAndLongerOnesAreShortenedToFit) {
  const std::string fits(kNameLimit - 1 - kLongestSuffix, 'a');
  EXPECT_EQ(Hidden("r.ts"), ".r.ts");
  EXPECT_EQ(Hidden(fits), Dotted(fits));
  const std::string e = "\xC3\xA9";  // two bytes
  for (const std::string& name : {fits + "b", std::string(kNameLimit, 'x'), std::string(250, 'y') + ".ts",
                                  [&] { std::string s; while (s.size() < 250) s += e; return s; }()}) {
    SCOPED_TRACE(name.size());
    const std::string hidden = Hidden(name);
    EXPECT_LE(hidden.size() + kLongestSuffix, kNameLimit);
    EXPECT_EQ(hidden, Hidden(name)) << "one name, one hidden name";
    EXPECT_EQ(hidden.substr(0, 11), Dotted(name.substr(0, 10)));
    EXPECT_TRUE(ValidUtf8End(hidden.substr(0, hidden.find('~'))));
  }
  // Names that differ only past the cut still get their own hidden names.
  const std::string stem(240, 'z');
  EXPECT_NE(Hidden(stem + "1.ts"), Hidden(stem + "2.ts"));
}

TEST(HostHiddenNamesTest, AnUnfinishedCopyNamesTheRunThatWritesIt) {
  const std::string target = "/r/out.ts";
  const std::optional<CopyWriter> writer = WriterOfUnfinishedCopy(target, ".out.ts.ambrelt-4242-81234567-Ab3dEf");
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->Process, 4242u);
  EXPECT_EQ(writer->Start, 81234567u);
  for (const char* other : {".out.ts.ambrelt-undo", ".out.ts.ambrelt-undo.lock", ".out.ts.ambrelt-4242-1-Ab3d",
                            ".out.ts.ambrelt-42x2-1-Ab3dEf", ".out.ts.ambrelt--1-Ab3dEf", ".in.ts.ambrelt-4242-1-Ab3dEf",
                            "out.ts", ".out.ts.ambrelt-123456789012345678901-1-Ab3dEf"})
    EXPECT_FALSE(WriterOfUnfinishedCopy(target, other)) << other;
}

}  // namespace
}  // namespace ambrelt::host
