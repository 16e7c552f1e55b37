// The INI reader over byte strings, and the integer syntax of its values.
#include "channel/IniFile.h"
#include "channel/IniInteger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace ambrelt {
namespace {

using namespace std::string_literals;  // "..."s keeps zero bytes inside fixtures

// No fixture holds this text as a value, so getting it back proves that the lookup found no key. A
// key that is present but empty gives "" instead, and the two outcomes stay apart.
constexpr const char* kMissing = "<default>";

// Bytes is a std::string, not a C string, because some rows carry zero bytes that a plain pointer
// would cut off at the first one.
struct TextCase {
  const char* Name;
  std::string Bytes;
  const char* Section;
  const char* Key;
  std::string Expected;  // kMissing: the read fell back to its default
};

// Several rows look up the name that a wrong reader would have stored: the indented comment is
// asked for as ";k", and the '#' line as "#k". A lookup uses the last section of a name and never
// falls back to an earlier one, so k=1 is lost once a second [s] follows that holds only j=2.
// Trimming takes control bytes such as 0x1F from the ends but leaves 0xA0 there, and the two
// blanks inside "v  v" stay.
const TextCase kTextCases[] = {
    {"LineFeed", "[S]\nk=v\n", "S", "k", "v"},
    {"CarriageReturn", "[S]\rk=v\r", "S", "k", "v"},
    {"CrLf", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"LfCrIsTwoLineEnds", "[S]\n\rk=v", "S", "k", "v"},
    {"NoFinalLineEnd", "[S]\nk=v", "S", "k", "v"},
    {"ZeroByteEndsTheText", "[S]\nk=a\0b\nj=c"s, "S", "k", "a"},
    {"NothingAfterZeroByte", "[S]\nk=a\0\nj=c"s, "S", "j", kMissing},
    {"TrimsBlanksTabsAndControlBytes", " \t[S] \x01\n \tk \x1f= v  v\t \n", "S", "k", "v  v"},
    {"HighBytesAreNotBlanks", "[S]\nk=\xA0v\xA0", "S", "k", "\xA0v\xA0"},
    {"CommentLineSkipped", "[S]\n;k=c\n", "S", "k", kMissing},
    {"IndentedCommentSkipped", "[S]\n  ;k=c\n", "S", ";k", kMissing},
    {"SemicolonLaterIsText", "[S]\nk=511 ;note\n", "S", "k", "511 ;note"},
    {"HashIsNoComment", "[S]\n#k=v\n", "S", "#k", "v"},
    {"ByteOrderMarkIsText", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", kMissing},
    {"SectionNameTrimmed", "[ \tS ]\nk=v\n", "S", "k", "v"},
    {"BracketInsideSectionIsNoHeader", "[S]\n[T]x\nk=v\n", "S", "k", "v"},
    {"UnclosedHeaderIsAnEntry", "[S]\n[T\nk=v\n", "S", "k", "v"},
    {"NamesIgnoreCase", "[sEcTiOn]\nKeY=VaLue\n", "SECTION", "key", "VaLue"},
    {"LastKeyWins", "[S]\nk=1\nK=2\n", "S", "k", "2"},
    {"EmptyValueIsNotTheDefault", "[S]\nk=\n", "S", "k", ""},
    {"FurtherEqualsBelongToTheValue", "[S]\nk = a = b\n", "S", "k", "a = b"},
    {"QuotesKept", "[S]\nk=\"v\"\n", "S", "k", "\"v\""},
    {"LineWithoutEqualsIsNoKey", "[S]\nk\n", "S", "k", kMissing},
    {"LinesBeforeFirstSectionIgnored", "k=v\n[S]\nj=w\n", "S", "k", kMissing},
    {"LaterSectionOfTheNameHidesEarlier", "[S]\nk=1\n[T]\nx=y\n[s]\nj=2\n", "S", "k", kMissing},
    {"LaterSectionOfTheNameIsRead", "[S]\nk=1\n[T]\nx=y\n[s]\nk=2\n", "S", "k", "2"},
    {"EmptyLaterSectionHidesEarlier", "[S]\nk=1\n[S]\n", "S", "k", kMissing},
    {"MissingSection", "[S]\nk=v\n", "T", "k", kMissing},
    {"EmptySectionName", "[]\nk=v\n", "", "k", "v"},
    {"EmptyFile", "", "S", "k", kMissing},
};

TEST(IniTest, TextReads) {
  for (const TextCase& c : kTextCases) {
    const TIniFile ini = ParseIni(c.Bytes);
    // The row's name labels a failure, since the bytes themselves may hold control characters or
    // zeros.
    EXPECT_EQ(ReadText(ini, c.Section, c.Key, kMissing), c.Expected) << c.Name;
  }
}

struct ExistsCase {
  const char* Name;
  std::string Bytes;
  const char* Section;
  bool Exists;
};

// A header alone does not make a section exist; some line below it must be neither blank nor a
// comment. That line need not be a key, so "anything" counts although no value can be read from
// it. With a repeated name the last section decides: an empty second [S] makes the name absent
// even though the first held k=v.
const ExistsCase kExistsCases[] = {
    {"KeyLine", "[S]\nk=v\n", "S", true},
    {"LineWithoutEquals", "[S]\nanything\n", "S", true},
    {"HeaderWithNothingBelow", "[S]\n[T]\nk=v\n", "S", false},
    {"HeaderWithOnlyCommentsAndBlanks", "[S]\n; note\n\n  \n[T]\nk=v\n", "S", false},
    {"HeaderAtEndOfFile", "[T]\nk=v\n[S]", "S", false},
    {"LastOfTheNameIsEmpty", "[S]\nk=v\n[S]\n", "S", false},
    {"LastOfTheNameHoldsAnEntry", "[S]\n[S]\nk=v\n", "S", true},
    {"IgnoresCase", "[Channel0]\nk=v\n", "CHANNEL0", true},
    {"Missing", "[S]\nk=v\n", "T", false},
};

TEST(IniTest, SectionExistence) {
  for (const ExistsCase& c : kExistsCases) EXPECT_EQ(SectionExists(ParseIni(c.Bytes), c.Section), c.Exists) << c.Name;
}

struct IntegerCase {
  const char* Text;
  std::optional<int32_t> Expected;  // nullopt: invalid
};

// Decimal text must fit the signed 32-bit range, while hex digits fill a 32-bit pattern that is
// then read as signed: $FFFFFFFF is -1, and a minus before it gives 1. Negating $80000000 gives
// INT32_MIN again. Leading zeros do not count towards overflow, so $00000000FFFFFFFF is still -1,
// but $100000000 needs a 33rd bit and is invalid. The sign goes before the hex prefix, not after
// it, and a prefix needs at least one digit. Blanks may lead but not trail, and a leading tab is
// refused.
const IntegerCase kIntegerCases[] = {
    {"0", 0},
    {"511", 511},
    {"+511", 511},
    {"-511", -511},
    {"-0", 0},
    {"  511", 511},
    {"0000000000511", 511},
    {"2147483647", INT32_MAX},
    {"2147483648", std::nullopt},
    {"-2147483648", INT32_MIN},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"0x1FF", 511},
    {"0X1ff", 511},
    {"$1FF", 511},
    {"x1FF", 511},
    {"X1fF", 511},
    {"-$1FF", -511},
    {"+0x10", 16},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"-$FFFFFFFF", 1},
    {"0x000000001F", 31},
    {"$00000000FFFFFFFF", -1},
    {"$100000000", std::nullopt},
    {"", std::nullopt},
    {"511 ", std::nullopt},
    {"5 11", std::nullopt},
    {"511;", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"+-5", std::nullopt},
    {"--5", std::nullopt},
    {"- 5", std::nullopt},
    {"5-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"$-5", std::nullopt},
    {"0x1G", std::nullopt},
    {"$ 1", std::nullopt},
    {"00x1", std::nullopt},
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
    {"\t5", std::nullopt},
};

TEST(IniTest, IntegerSyntax) {
  // The quotes in the failure message make leading and trailing blanks of a row visible.
  for (const IntegerCase& c : kIntegerCases) EXPECT_EQ(ParseIniInteger(c.Text), c.Expected) << '"' << c.Text << '"';
}

// A missing key, an empty value and an invalid number all end in the caller's default. The fixture
// never holds 7, so that result can only be the default.
TEST(IniTest, IntegerReadFallsBackToItsDefault) {
  const TIniFile ini = ParseIni("[S]\nhex=$1FF\nempty=\nblank=511 \nnote=511 ;c\n[E]\n");
  EXPECT_EQ(ReadInteger(ini, "S", "hex", 7), 511);
  EXPECT_EQ(ReadInteger(ini, "S", "empty", 7), 7);
  EXPECT_EQ(ReadInteger(ini, "S", "blank", 7), 511);  // the reader trims the value
  EXPECT_EQ(ReadInteger(ini, "S", "note", 7), 7);
  EXPECT_EQ(ReadInteger(ini, "S", "missing", 7), 7);
  // The key hex exists in [S] alone; a lookup in [E] does not search other sections.
  EXPECT_EQ(ReadInteger(ini, "E", "hex", 7), 7);
}

using Notes = std::vector<std::pair<int, std::string>>;

// The sink keeps a reference to notes, so the vector must outlive it, while the file name is
// copied. Notes are appended, which lets one vector gather the output of several calls.
TDiagnosticSink Collect(Notes& notes, const std::string& file) {
  return [&notes, file](const TDiagnostic& d) {
    EXPECT_EQ(d.File, file);
    notes.emplace_back(d.Line, d.Reason);
  };
}

TEST(IniTest, DiagnosticsNameLineAndReason) {
  Notes notes;
  const TIniFile ini = ParseIni(
      "k=v\n"      // 1: before the first section
      "[A]\n"      // 2: hidden by line 6
      "x=1\n"      // 3
      "[Empty]\n"  // 4: nothing below
      "; only a note\n"
      "[a]\n"        // 6
      "bare line\n"  // 7: no '='
      "n=1\n"        // 8: given again at 9
      "N=$zz\n",     // 9
      "f.ini", Collect(notes, "f.ini"));
  EXPECT_EQ(ReadInteger(ini, "A", "n", 3, Collect(notes, "f.ini")), 3);
  using ::testing::AllOf;
  using ::testing::HasSubstr;
  using ::testing::Pair;
  EXPECT_THAT(notes, ::testing::UnorderedElementsAre(
                         Pair(1, HasSubstr("before the first section")), Pair(7, HasSubstr("without '='")),
                         Pair(2, HasSubstr("hidden by the one of the same name at line 6")),
                         Pair(4, HasSubstr("nothing below")), Pair(8, HasSubstr("again at line 9")),
                         Pair(9, AllOf(HasSubstr("$zz"), HasSubstr("default 3")))));
}

TEST(IniTest, ZeroByteIsReportedOnItsLine) {
  using namespace std::string_literals;
  struct Case {
    std::string Bytes;
    int Line;
    const char* Words;
  };
  const Case cases[] = {
      {"\0"s, 1, "the 1 bytes from it on"},
      {"[S]\nk=v\0rest"s, 2, "the 5 bytes from it on"},
      {"[S]\nk=v\n\0"s, 3, "the 1 bytes"},
      {"[S]\r\nk=v\r\0\n"s, 3, "the 2 bytes"},
  };
  for (const Case& c : cases) {
    Notes notes;
    ParseIni(c.Bytes, "z.ini", Collect(notes, "z.ini"));
    // This must stop the test on failure, because the next lines index the first note.
    ASSERT_EQ(notes.size(), 1u) << c.Line;
    EXPECT_EQ(notes[0].first, c.Line);
    EXPECT_THAT(notes[0].second, ::testing::HasSubstr(c.Words)) << c.Line;
  }
}

TEST(IniTest, ParsingWithoutSinkIsSilentAndEqual) {
  // The repeated [A] and the bare line give the sink something to report. The second [A] also
  // hides x=1, so both reads below return the default.
  const std::string bytes = "[A]\nx=1\n[A]\nbare\n";
  Notes notes;
  const TIniFile withSink = ParseIni(bytes, "f", Collect(notes, "f"));
  const TIniFile without = ParseIni(bytes, "f");
  ASSERT_EQ(withSink.Sections.size(), without.Sections.size());
  EXPECT_FALSE(notes.empty());
  EXPECT_EQ(ReadText(withSink, "A", "x", kMissing), ReadText(without, "A", "x", kMissing));
}

TEST(IniTest, FileIsReadWholeAsBytes) {
  testing::TempDir dir;
  // The s suffix keeps the zero byte in the file. That byte ends the text, so the x after it is
  // not part of the value, while the high byte 0xE4 comes through unchanged.
  const std::string path = dir.Write("a.ini", "[S]\r\nk=\xE4v\0x\r\n"s);
  const std::optional<TIniFile> ini = LoadIniFile(path);
  ASSERT_TRUE(ini.has_value());
  EXPECT_EQ(ReadText(*ini, "S", "k", kMissing), "\xE4v");
}

// Both cases return a filled optional without sections, so a caller sees the same as for an empty
// file and not a failed read.
TEST(IniTest, MissingFileReadsAsEmptyAndDirectoryToo) {
  testing::TempDir dir;
  const std::string folder = dir.MakeDirectory("folder.ini");
  for (const std::string& path : {dir.Path() + "none.ini", folder}) {
    const std::optional<TIniFile> ini = LoadIniFile(path);
    ASSERT_TRUE(ini.has_value()) << path;
    EXPECT_TRUE(ini->Sections.empty()) << path;
  }
}

}  // namespace
}  // namespace ambrelt
