// PatchType keywords, and the patch-file loader over small files in a fresh folder.
#include "channel/PatchFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ambrelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct PatchTypeCase {
  const char* Text;
  uint8_t Flags;
};

// The text is split at commas and each piece must equal a keyword as a whole, ignoring case but
// not blanks. "ac3pes, 16:9" gives the pieces "ac3pes" and " 16:9", and the second matches
// nothing. Flags are joined bit by bit, so naming 16:9 twice is the same as naming it once. Empty
// pieces and unknown words add no bit and do not spoil their neighbours.
const PatchTypeCase kPatchTypeCases[] = {
    {"", 0},
    {"16:9", kPatchAspect16x9},
    {"4:3", kPatchAspect4x3},
    {"AC3PES", kPatchAc3Pes},
    {"SCRAMBLEDFLAG", kPatchScrambledFlag},
    {"ac3pes,16:9", kPatchAc3Pes | kPatchAspect16x9},
    {"ac3pes, 16:9", kPatchAc3Pes},
    {"ac3pes ,16:9", kPatchAspect16x9},
    {"ScrambledFlag,,4:3,", kPatchScrambledFlag | kPatchAspect4x3},
    {"16:9,16:9", kPatchAspect16x9},
    {"16:9,4:3,AC3PES,SCRAMBLEDFLAG", 0x0F},
    {"AC3", 0},
    {"16:9;4:3", 0},
    {"16/9", 0},
    {",", 0},
};

TEST(PatchFilesTest, PatchTypeKeywords) {
  for (const PatchTypeCase& c : kPatchTypeCases) EXPECT_EQ(ParsePatchType(c.Text), c.Flags) << '"' << c.Text << '"';
}

TEST(PatchFilesTest, PatchTypePiecesThatSetNothingAreNamed) {
  std::vector<std::string> ignored;
  // The callback receives each useless piece as written, blanks included, and from left to right.
  // The empty piece between the two commas is not reported. Each view is copied into a string, so
  // the list does not depend on the parsed text staying alive.
  EXPECT_EQ(ParsePatchType("ac3pes, 16:9,foo,,4:3 ", [&](std::string_view piece) { ignored.emplace_back(piece); }),
            kPatchAc3Pes);
  EXPECT_THAT(ignored, ElementsAre(" 16:9", "foo", "4:3 "));
}

// Comparing the whole record as bytes also catches a key that writes into a field the test does
// not mention. Expected records start from {}, so fields nobody sets are zero.
std::vector<uint8_t> Bytes(const TChannelRecord& record) {
  const auto* begin = reinterpret_cast<const uint8_t*>(&record);
  return {begin, begin + sizeof record};
}

// What a channel section with no keys at all loads as.
TChannelRecord DefaultEntry() {
  // Fields not set below stay zero. For FEC that differs from writing the key: without it the
  // field is 0, while an explicit FEC=0 is stored as 1.
  TChannelRecord record{};
  record.TunerType = kDvbS;
  record.Symbolrate = 22000;
  record.LNB = 10600;
  record.LNBSelection = 1;
  return record;
}

// The fresh directory holds this one file, so every returned entry comes from the given bytes. No
// sink is passed, so these tests look at the entries only.
std::vector<TChannelRecord> LoadOne(const std::string& bytes) {
  testing::TempDir dir;
  dir.Write("one.patch", bytes);
  return LoadPatchFiles(dir.Path());
}

// The SIDs stand for the entries: the fixtures give each section a number, and the list then shows
// which sections were loaded and in what order.
std::vector<uint16_t> Sids(const std::vector<TChannelRecord>& entries) {
  std::vector<uint16_t> sids;
  for (const TChannelRecord& entry : entries) sids.push_back(entry.SID);
  return sids;
}

// The line has no '=' and so gives no key, but it is enough to make the section exist. Without it
// the walk would stop at Channel0 and load nothing.
TEST(PatchFilesTest, SectionWithOnlyALineWithoutEqualsLoadsEveryDefault) {
  const std::vector<TChannelRecord> entries = LoadOne("[Channel0]\nno key here\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Bytes(entries[0]), Bytes(DefaultEntry()));
}

// Each value differs from the one DefaultEntry() holds, so a key that is not read cannot pass
// unnoticed. Decimal, 0x and $ forms are mixed on purpose of coverage: $100 is 256 and 0x101 is
// 257.
TEST(PatchFilesTest, EveryKeyFillsItsField) {
  const std::vector<TChannelRecord> entries = LoadOne(
      "[Channel0]\n"
      "TunerType=0\nFrequency=330000\nPolarity=7\nSymbolrate=6900\nFEC=3\nAPID=0x101\nLanguage=deu\n"
      "VPID=$100\nPMTPID=99\nPCRPID=257\nAC3=0x11\nEncrypted=1\nLNB-Selection=2\nLNB=9750\nDiseqC=3\n"
      "DiseqCValue=513\nTelePID=300\nSID=28006\nStreamID=1051\nNetworkID=1\nSatModulation=2\nGroup=5\n"
      "AudioChannel=1\nOrbitalPos=192\nPatchType=16:9\n");
  TChannelRecord expected{};
  expected.TunerType = kDvbC;
  expected.Frequency = 330000;
  // With TunerType=0 the polarity is read as a plain number, so 7 is kept. On a satellite entry
  // the same text would give 0.
  expected.Polarity = 7;
  expected.Symbolrate = 6900;
  // The field stores the file's number plus one, so FEC=3 becomes 4.
  expected.FEC = 4;
  expected.APID = 0x101;
  // Three bytes are copied, without the literal's closing zero.
  std::memcpy(expected.Language, "deu", 3);
  expected.VPID = 0x100;
  expected.PMTPID = 99;
  expected.PCRPID = 257;
  expected.AC3 = 0x11;
  expected.Encrypted = 1;
  expected.LNBSelection = 2;
  expected.LNB = 9750;
  expected.DiseqC = 3;
  expected.DiseqCValue = 513;
  expected.TelePID = 300;
  expected.SID = 28006;
  expected.StreamID = 1051;
  expected.NetworkID = 1;
  expected.SatModulation = 2;
  expected.Group = 5;
  expected.AudioChannel = 1;
  expected.OrbitalPos = 192;
  expected.PatchFlags = kPatchAspect16x9;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Bytes(entries[0]), Bytes(expected));
}

// Change names only how a row departs from the default entry; since whole records are compared, it
// also claims that nothing else changed.
struct KeyCase {
  const char* Name;
  const char* Lines;                            // of a Channel0 section
  std::function<void(TChannelRecord&)> Change;  // from DefaultEntry()
};

// Numbers are read as 32 bits and then cut to the field's width: APID=65537 becomes 1, AC3=0x1FF
// becomes 0xFF, and FEC=255 becomes 256 after adding one, hence 0. TunerType is cut before it
// chooses how to read Polarity: 257 becomes satellite, where the text "v" gives 1 and other text,
// even "1" or "V", gives 0. Other tuner types read a number there. Invalid text is not cut but
// replaced by the default, so Symbolrate=2147483648 leaves 22000.
const KeyCase kKeyCases[] = {
    {"FecZeroStoredAsOne", "FEC=0", [](TChannelRecord& r) { r.FEC = 1; }},
    {"FecLowBitsOfValuePlusOne", "FEC=255", [](TChannelRecord& r) { r.FEC = 0; }},
    {"FecLargestWraps", "FEC=2147483647", [](TChannelRecord& r) { r.FEC = 0; }},
    {"SatelliteLowerV", "Polarity=v", [](TChannelRecord& r) { r.Polarity = 1; }},
    {"SatelliteUpperVIsHorizontal", "Polarity=v\nPolarity=V", [](TChannelRecord&) {}},
    {"SatelliteNumberIsText", "Polarity=1", [](TChannelRecord&) {}},
    {"CablePolarityIsANumber", "TunerType=0\nPolarity=1",
     [](TChannelRecord& r) { r.TunerType = kDvbC, r.Polarity = 1; }},
    {"TerrestrialPolarityLowBits", "TunerType=2\nPolarity=257",
     [](TChannelRecord& r) { r.TunerType = kDvbT, r.Polarity = 1; }},
    {"CableLetterIsNoNumber", "TunerType=0\nPolarity=v", [](TChannelRecord& r) { r.TunerType = kDvbC; }},
    {"TunerTypeLowBitsMakeSatellite", "TunerType=257\nPolarity=v",
     [](TChannelRecord& r) { r.TunerType = kDvbS, r.Polarity = 1; }},
    {"LanguageFirstThree", "Language=deutsch", [](TChannelRecord& r) { std::memcpy(r.Language, "deu", 3); }},
    {"LanguageShortPaddedWithZero", "Language=en", [](TChannelRecord& r) { std::memcpy(r.Language, "en\0", 3); }},
    {"LanguageEmpty", "Language=", [](TChannelRecord&) {}},
    {"VpidHex0x", "VPID=0x1FF", [](TChannelRecord& r) { r.VPID = 511; }},
    {"VpidHexDollar", "VPID=$1FF", [](TChannelRecord& r) { r.VPID = 511; }},
    {"VpidWithNoteIsDefault", "VPID=511 ;video", [](TChannelRecord&) {}},
    {"ApidLow16Bits", "APID=65537", [](TChannelRecord& r) { r.APID = 1; }},
    {"NegativePidLow16Bits", "PMTPID=-1", [](TChannelRecord& r) { r.PMTPID = 0xFFFF; }},
    {"Ac3Low8Bits", "AC3=0x1FF", [](TChannelRecord& r) { r.AC3 = 0xFF; }},
    {"FrequencyAsRead", "Frequency=-12", [](TChannelRecord& r) { r.Frequency = -12; }},
    {"SymbolrateHexPattern", "Symbolrate=$FFFFFFFF", [](TChannelRecord& r) { r.Symbolrate = -1; }},
    {"SymbolrateOutOfRangeIsDefault", "Symbolrate=2147483648", [](TChannelRecord&) {}},
    {"LnbLow16Bits", "LNB=70000", [](TChannelRecord& r) { r.LNB = 70000 & 0xFFFF; }},
    {"KeyNamesIgnoreCase", "lnb-selection=0\nsid=7", [](TChannelRecord& r) { r.LNBSelection = 0, r.SID = 7; }},
    {"LastKeyWins", "SID=1\nSID=2", [](TChannelRecord& r) { r.SID = 2; }},
    {"ChannelKeywords", "PatchType=ac3pes,16:9", [](TChannelRecord& r) { r.PatchFlags = 0x05; }},
    {"BlankBesideComma", "PatchType=ac3pes, 16:9", [](TChannelRecord& r) { r.PatchFlags = kPatchAc3Pes; }},
};

TEST(PatchFilesTest, KeyConversions) {
  for (const KeyCase& c : kKeyCases) {
    // Lines may hold several keys parted by line feeds; the one added here ends the last of them.
    const std::vector<TChannelRecord> entries = LoadOne(std::string("[Channel0]\n") + c.Lines + "\n");
    // Built anew for each row, so one row's change does not carry over into the next.
    TChannelRecord expected = DefaultEntry();
    c.Change(expected);
    // This stops the test at the first row without exactly one entry, since entries[0] is read
    // next.
    ASSERT_EQ(entries.size(), 1u) << c.Name;
    EXPECT_EQ(Bytes(entries[0]), Bytes(expected)) << c.Name;
  }
}

// The flags under [Patch] are added to each channel's own and do not replace them. The second
// channel has no PatchType, so it shows the file's flag alone, and also that the first channel's
// 4:3 does not leak into it.
TEST(PatchFilesTest, FileKeywordsJoinEachChannelsOwn) {
  const std::vector<TChannelRecord> entries =
      LoadOne("[Patch]\nPatchType=SCRAMBLEDFLAG\n[Channel0]\nPatchType=4:3\n[Channel1]\nSID=2\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].PatchFlags, kPatchScrambledFlag | kPatchAspect4x3);
  EXPECT_EQ(entries[1].PatchFlags, kPatchScrambledFlag);
}

struct WalkCase {
  const char* Name;
  const char* Bytes;
  std::vector<uint16_t> Sids;
};

// The walk counts up from Channel0 and asks for each name in turn, so position in the file does
// not matter and the first absent number ends it: with Channel0 and Channel2, only SID 1 is
// loaded. A section holding nothing but comments counts as absent. "Channel01" is never asked for,
// as the number is written without leading zeros. Where a name is repeated, only its last section
// is read, so SID 5 replaces SID 1 and is not added to it.
const WalkCase kWalkCases[] = {
    {"InNumberOrder", "[Channel1]\nSID=2\n[Channel0]\nSID=1\n", {1, 2}},
    {"StopsAtTheFirstGap", "[Channel0]\nSID=1\n[Channel2]\nSID=3\n", {1}},
    {"NothingWithoutChannel0", "[Channel1]\nSID=2\n", {}},
    {"HeaderOnlyChannel0StopsTheWalk", "[Channel0]\n[Channel1]\nSID=2\n", {}},
    {"CommentsDoNotMakeASection", "[Channel0]\n; SID=1\n[Channel1]\nSID=2\n", {}},
    {"LeadingZeroIsAnotherName", "[Channel0]\nSID=1\n[Channel01]\nSID=2\n", {1}},
    {"SectionNamesIgnoreCase", "[CHANNEL0]\nSID=1\n[channel1]\nSID=2\n", {1, 2}},
    {"EmptyLaterSectionHidesChannel", "[Channel0]\nSID=1\n[Channel0]\n", {}},
    {"LaterSectionOfTheNameIsRead", "[Channel0]\nSID=1\n[Channel0]\nSID=5\n", {5}},
    {"PatchSectionAlone", "[Patch]\nPatchType=16:9\n", {}},
    {"EmptyFile", "", {}},
};

TEST(PatchFilesTest, ChannelWalk) {
  for (const WalkCase& c : kWalkCases) EXPECT_EQ(Sids(LoadOne(c.Bytes)), c.Sids) << c.Name;
}

TEST(PatchFilesTest, ChannelNumbersOfSeveralDigits) {
  std::string bytes;
  std::vector<uint16_t> sids;
  // Twelve channels pass from one digit to two. Sorting by name would put Channel10 before
  // Channel2; the expected SIDs, 100 to 111, rise with the number.
  for (uint16_t n = 0; n < 12; ++n) {
    bytes += "[Channel" + std::to_string(n) + "]\nSID=" + std::to_string(100 + n) + "\n";
    sids.push_back(100 + n);
  }
  EXPECT_EQ(Sids(LoadOne(bytes)), sids);
}

TEST(PatchFilesTest, FilesInNameOrderSkippingOthers) {
  testing::TempDir dir;
  // Written before a.patch, so the order of creation differs from the expected one. Its two
  // entries stay together in the result.
  dir.Write("b.patch", "[Channel0]\nSID=2\n[Channel1]\nSID=3\n");
  dir.Write("a.patch", "[Channel0]\nSID=1\n");
  // The extension is matched without regard to case.
  dir.Write("C.PATCH", "[Channel0]\nSID=10\n");
  // Shares its SID with a.patch: entries that repeat one from another file are kept, so 1 appears
  // twice in the result.
  dir.Write("same.patch", "[Channel0]\nSID=1\n");
  // As a signed char this byte would be negative and sort before the letters; the expected last
  // place needs an unsigned comparison.
  dir.Write("\xC4.patch", "[Channel0]\nSID=20\n");  // Latin-1 A umlaut: a byte above every ASCII one
  // This name and the next three must add nothing: a leading dot, an extension that is not the
  // last one, a different extension, and a directory whose name ends in .patch, which is neither
  // read as a file nor searched.
  dir.Write(".hidden.patch", "[Channel0]\nSID=90\n");
  dir.Write("old.patch.bak", "[Channel0]\nSID=91\n");
  dir.Write("notes.txt", "[Channel0]\nSID=92\n");
  dir.Write("folder.patch/inner.patch", "[Channel0]\nSID=93\n");
  // Name order, ASCII letters without case, bytes unsigned: a, b, C, same, then 0xC4.
  EXPECT_EQ(Sids(LoadPatchFiles(dir.Path())), (std::vector<uint16_t>{1, 2, 3, 10, 1, 20}));
}

TEST(PatchFilesTest, ReloadDropsTheEntriesOfRemovedFiles) {
  testing::TempDir dir;
  dir.Write("a.patch", "[Channel0]\nSID=1\n[Channel1]\nSID=2\n");
  const std::string second = dir.Write("b.patch", "[Channel0]\nSID=3\n");
  EXPECT_EQ(Sids(LoadPatchFiles(dir.Path())), (std::vector<uint16_t>{1, 2, 3}));
  std::filesystem::remove(second);
  // Each load builds its list from the directory as it stands, so SID 3 goes with its file and
  // nothing is carried over from the first call.
  EXPECT_EQ(Sids(LoadPatchFiles(dir.Path())), (std::vector<uint16_t>{1, 2}));
}

TEST(PatchFilesTest, MissingDirectoryLoadsNothing) {
  testing::TempDir dir;
  // A directory that does not exist, or an empty path, gives an empty list and not an exception.
  EXPECT_TRUE(LoadPatchFiles(dir.Path() + "absent/").empty());
  EXPECT_TRUE(LoadPatchFiles("").empty());
}

using Notes = std::vector<TDiagnostic>;

// A regular file that cannot be read even by root: the process's own memory
// image, whose first page is never mapped.
TEST(PatchFilesTest, UnreadableFileIsSkippedAndTheNextOneRead) {
  testing::TempDir dir;
  // The link must exist for the test to mean anything. Its name sorts before b.patch, so the
  // unreadable file is met first and the loader has to go on past it.
  ASSERT_EQ(symlink("/proc/self/mem", (dir.Path() + "a.patch").c_str()), 0);
  dir.Write("b.patch", "[Channel0]\nSID=2\n");
  Notes notes;
  EXPECT_EQ(Sids(LoadPatchFiles(dir.Path(), [&](const TDiagnostic& d) { notes.push_back(d); })),
            std::vector<uint16_t>{2});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].File, dir.Path() + "a.patch");
  EXPECT_THAT(notes[0].Reason, HasSubstr("could not be read"));
}

// A failure inside a file (here thrown by the sink at the file's first note)
// keeps what that file stored before it and goes on with the next file.
TEST(PatchFilesTest, FailureAbandonsTheRestOfItsFileOnly) {
  testing::TempDir dir;
  // SID=bad causes the file's first note while Channel1 is being read. Channel0 is already stored
  // by then and stays; Channel1 itself is lost, and Channel2 is not reached.
  dir.Write("a.patch", "[Channel0]\nSID=1\n[Channel1]\nSID=bad\n[Channel2]\nSID=3\n");
  dir.Write("b.patch", "[Channel0]\nSID=4\n");
  Notes notes;
  const auto sink = [&](const TDiagnostic& d) {
    notes.push_back(d);
    // Only the first note throws, so the loader's own note about giving up the file can still be
    // delivered as the second.
    if (notes.size() == 1) throw std::runtime_error("sink failed");
  };
  EXPECT_EQ(Sids(LoadPatchFiles(dir.Path(), sink)), (std::vector<uint16_t>{1, 4}));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_THAT(notes[1].Reason, HasSubstr("reading stopped"));
  EXPECT_EQ(notes[1].File, dir.Path() + "a.patch");
}

TEST(PatchFilesTest, DiagnosticsNameWhatWasSkipped) {
  testing::TempDir dir;
  // A section that is not read gets one note, at its header: the lines below [Channel2] and
  // [Settings] add none of their own.
  dir.Write("a.patch",
            "[Patch]\n"                // 1
            "PatchType=16:9,FOO\n"     // 2: unknown keyword
            "[Channel0]\n"             // 3
            "SID=12x\n"                // 4: invalid number
            "PatchType=ac3pes, 4:3\n"  // 5: blank beside a comma
            "VideoPID=5\n"             // 6: unknown key
            "[Channel1]\n"             // 7: nothing below
            "[Channel2]\n"             // 8: after the gap
            "SID=3\n"
            "[Settings]\n"             // 10: not read at all
            "Mode=1\n");
  Notes notes;
  const std::vector<TChannelRecord> entries =
      LoadPatchFiles(dir.Path(), [&](const TDiagnostic& d) { notes.push_back(d); });
  // Only Channel0 is loaded. Its invalid SID falls back to the default and does not cost the
  // entry, and the empty Channel1 ends the walk.
  EXPECT_EQ(entries.size(), 1u);
  std::vector<std::pair<int, std::string>> lines;
  for (const TDiagnostic& note : notes) {
    EXPECT_EQ(note.File, dir.Path() + "a.patch");
    lines.emplace_back(note.Line, note.Reason);
  }
  using ::testing::Pair;
  EXPECT_THAT(
      lines,
      ::testing::UnorderedElementsAre(
          Pair(2, HasSubstr("\"FOO\" is no known keyword")), Pair(4, HasSubstr("\"12x\" is no valid number")),
          Pair(5, HasSubstr("\" 4:3\" has a blank beside a comma")), Pair(6, HasSubstr("unknown key VideoPID")),
          Pair(7, HasSubstr("nothing below")),
          Pair(8, HasSubstr("[Channel2] is never read: the channels stop at the first missing number, [Channel1]")),
          Pair(10, ::testing::EndsWith("[Settings] is never read"))));
}

}  // namespace
}  // namespace ambrelt
