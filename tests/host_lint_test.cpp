// Lint over patch files in a fresh folder: each fault reported once on its
// line, a clean file silent, and bad input handled without a crash.
#include "host/lint/Lint.h"

#include <gmock/gmock.h>
#include <algorithm>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "channel/PatchFiles.h"
#include "platform/posix/StandIn.h"
#include "support/TempDir.h"

namespace ambrelt::host {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Every diagnostic and entry warning of the report, by line of the one file.
std::multimap<int, std::string> ProblemsByLine(const LintReport& report) {
  std::multimap<int, std::string> lines;
  for (const LintFile& file : report.Files)
    for (const TDiagnostic& d : file.Diagnostics) lines.emplace(d.Line, d.Reason);
  // Entries and Loaded.Entries run in parallel: index i gives the warnings in the first and the
  // line of the same entry in the second.
  for (size_t i = 0; i < report.Entries.size(); ++i)
    for (const std::string& warning : report.Entries[i].Warnings) lines.emplace(report.Loaded.Entries[i].Line, warning);
  return lines;
}

// Names the patch files outright and leaves the program directory, the first option, empty; tests
// of the directory search call Lint themselves. The channel is a list file, or "file:section" for
// one section of it.
LintReport LintFiles(std::vector<std::string> files, std::string channel = {}) {
  return Lint(LintOptions{{}, std::move(channel), std::move(files), {}});
}

constexpr char kClean[] =
    "[Patch]\n"
    "PatchType=AC3PES\n"
    "[Channel0]\n"
    "TunerType=1\nFrequency=11954\nSymbolrate=22000\nPolarity=h\nStreamID=1911\n"
    "SID=4660\nPMTPID=256\nVPID=512\nAPID=513\nAC3=1\nPCRPID=512\n";

TEST(HostLintTest, CleanFileReportsNothing) {
  TempDir dir;
  const LintReport report = LintFiles({dir.Write("clean.patch", kClean)});
  EXPECT_EQ(ProblemCount(report), 0u) << ::testing::PrintToString(ProblemsByLine(report));
  ASSERT_EQ(report.Entries.size(), 1u);
  // An entry's line is that of its section header, counted from 1: [Patch] is 1, PatchType 2,
  // [Channel0] 3.
  EXPECT_EQ(report.Loaded.Entries[0].Line, 3);
  EXPECT_EQ(report.Entries[0].Tune.Pids.Count, 1u);
  // AC3PES works on the audio, so the one PID chosen is APID 513 and not VPID 512.
  EXPECT_EQ(report.Entries[0].Tune.Pids.Pids[0], 513);
  EXPECT_EQ(report.Entries[0].Tune.Active, std::optional<size_t>(0));
}

TEST(HostLintTest, EachFaultOnceOnItsLine) {
  TempDir dir;
  const std::string path = dir.Write("faults.patch",
                                     "[Patch]\n"                  // 1
                                     "PatchType=16:9, AC3PES\n"   // 2 a blank after the comma
                                     "[Channel0]\n"               // 3 16:9 without a video PID
                                     "SID=1\n"                    // 4
                                     "VPID=511 ; the video\n"     // 5 a comment after a number
                                     "Polarity=V\n"               // 6 upper-case V
                                     "Symbolrate=27500\n"         // 7
                                     "Frequncy=11954\n"           // 8 a misspelt key
                                     "[Channel1]\n"               // 9
                                     "SID=2\n"                    // 10
                                     "Polarity=H\n"               // 11 horizontal, as it reads: no problem
                                     "VPID=512\n"                 // 12 given again below
                                     "VPID=513\n"                 // 13
                                     "[Channel3]\n"               // 14 after a gap: never read
                                     "SID=4\n");                  // 15
  const LintReport report = LintFiles({path});
  const std::multimap<int, std::string> expected = {
      {2, "\" AC3PES\" has a blank beside a comma"},
      {3, "16:9 edits nothing: VPID 0 is no valid PID"},
      {3, "Frequency is 0 (missing, or still a comment)"},  // misspelt on line 8
      {5, "\"511 ; the video\" is no valid number for VPID"},
      {6, "Polarity \"V\" reads as horizontal"},
      {8, "unknown key Frequncy"},
      {9, "Frequency is 0 (missing, or still a comment)"},
      {12, "key VPID is given again at line 13"},
      {14, "section [Channel3] is never read: the channels stop at the first missing number, [Channel2]"},
  };
  const std::multimap<int, std::string> found = ProblemsByLine(report);
  // The loop below looks just at the expected lines; this total is what catches a problem reported
  // on some other line, such as 11.
  EXPECT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
  for (const auto& [line, words] : expected) {
    ASSERT_EQ(found.count(line), expected.count(line)) << "line " << line;
    const auto [first, last] = found.equal_range(line);
    EXPECT_TRUE(std::any_of(first, last, [&](const auto& f) { return f.second.find(words) != std::string::npos; }))
        << "line " << line << ": " << words;
  }
  EXPECT_EQ(ProblemCount(report), expected.size());
  // [Channel0] and [Channel1] load; [Channel3] lies behind the gap and gives no entry.
  ASSERT_EQ(report.Entries.size(), 2u);
  EXPECT_EQ(report.Loaded.Entries[1].Record.VPID, 513);
}

TEST(HostLintTest, ChannelMatchesAndNearMisses) {
  TempDir dir;
  std::string text = kClean;
  // Differs from [Channel0] in Frequency and APID. The [Patch] section's AC3PES covers this entry
  // too, which is why two PIDs are counted below.
  text += "[Channel1]\nFrequency=11957\nStreamID=1911\nSID=4660\nPMTPID=256\nVPID=512\nAPID=514\nAC3=1\n";
  const std::string patch = dir.Write("two.patch", text);
  // Frequency 11955 is 1 away from the first entry and 2 from the second, and both still match.
  // [Elsewhere] agrees in frequency and stream but has SID 99 where both entries have 4660.
  const std::string list = dir.Write("list.ini",
                                     "[Here]\nFrequency=11955\nStreamID=1911\nSID=4660\nPMTPID=256\nVPID=512\n"
                                     "[Elsewhere]\nFrequency=11955\nStreamID=1911\nSID=99\n");
  const LintReport here = LintFiles({patch}, list + ":Here");
  ASSERT_TRUE(here.Channel);
  // An empty text means that the entry has no difference from the channel.
  EXPECT_EQ(here.Channel->Differences.Differences[0].Text, "");
  EXPECT_EQ(here.Channel->Differences.Differences[1].Text, "");  // 2 away
  EXPECT_EQ(here.Channel->Tune.Pids.Count, 2u);
  EXPECT_EQ(ProblemCount(here), 0u);

  const LintReport elsewhere = LintFiles({patch}, list + ":Elsewhere");
  EXPECT_THAT(elsewhere.Channel->Differences.Differences[0].Text, HasSubstr("SID 4660 differs from the channel's 99"));
  EXPECT_EQ(elsewhere.Channel->Differences.Nearest, 0u);  // the nearest entry, as play names it
  // That nothing matches concerns the run as a whole, so it is a warning of the report and not of
  // an entry.
  ASSERT_EQ(elsewhere.Warnings.size(), 1u);
  EXPECT_THAT(elsewhere.Warnings[0], HasSubstr("no entry matches the channel"));
}

TEST(HostLintTest, MissingChannelIsACommandLineError) {
  TempDir dir;
  // none.ini is never written. The patch file is the clean one, so the exception comes from the
  // channel argument; a fault inside a patch file would be a diagnostic instead.
  EXPECT_ANY_THROW(LintFiles({dir.Write("clean.patch", kClean)}, dir.Path() + "none.ini"));
}

// A host installed in <tmp>/program/ with its per-user folder <tmp>/user/.
class Installation {
 public:
  // Both paths end in a slash, so tests append file names directly. The environment variable
  // belongs to the whole process: two installations must not be alive at once, or the end of one
  // takes the per-user folder from the other.
  Installation() {
    program_ = dir_.MakeDirectory("program") + "/";
    user_ = dir_.MakeDirectory("user") + "/";
    setenv("XDG_CONFIG_HOME", user_.c_str(), 1);
  }
  // Runs before the members are destroyed, so the process-wide settings are cleared while dir_
  // still exists.
  ~Installation() {
    StandInSetProgramPath(nullptr);
    unsetenv("XDG_CONFIG_HOME");
  }
  const TempDir& Dir() const { return dir_; }
  const std::string& Program() const { return program_; }
  const std::string& User() const { return user_; }

 private:
  TempDir dir_;
  std::string program_, user_;
};

TEST(HostLintTest, ConfigurationDirectoryAndWhy) {
  Installation install;
  const LintReport plain = Lint(LintOptions{install.Program(), {}, {}, {}});
  ASSERT_TRUE(plain.Config);
  EXPECT_EQ(plain.Config->Directory, install.Program());
  EXPECT_THAT(plain.Config->Why, HasSubstr("no UserMode.ini beside the program or one directory above it"));
  ASSERT_EQ(plain.Warnings.size(), 1u);
  EXPECT_THAT(plain.Warnings[0], HasSubstr("no *.patch file in " + install.Program()));

  // Root is written with a backslash; the directory expected below has it as a slash, with another
  // added at the end.
  install.Dir().Write("program/UserMode.ini", "[Mode]\nUserMode=1\nRoot=viewer\\patches\n");
  install.Dir().Write("user/viewer/patches/a.patch", kClean);
  const LintReport perUser = Lint(LintOptions{install.Program(), {}, {}, {}});
  EXPECT_EQ(perUser.Config->Directory, install.User() + "viewer/patches/");
  EXPECT_THAT(perUser.Config->Why, HasSubstr("selects UserMode 1 (per-user application data) with Root"));
  ASSERT_EQ(perUser.Files.size(), 1u);
  EXPECT_EQ(perUser.Files[0].Path, install.User() + "viewer/patches/a.patch");
  EXPECT_EQ(ProblemCount(perUser), 0u);
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The state wraps
// modulo 2^32, and its top 8 bits are taken because the low bits of such a generator repeat
// quickly. The first state is 87628868, which gives the byte 5.
std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  return bytes;
}

// Each bad input through lint (and the loader where it applies): its documented result, no crash.
TEST(HostLintTest, BadInput) {
  TempDir dir;
  const std::string section = "[Channel%]\nFrequency=11954\nSID=4660\nStreamID=1911\nPMTPID=256\nVPID=512\nPatchType=16:9\n";
  std::string many;
  // Numbers run from 0 without a gap, since reading stops at the first missing one. The sections
  // all describe one channel with the same keyword, which is no problem.
  for (int n = 0; n < 100000; ++n) {
    std::string s = section;
    s.replace(s.find('%'), 1, std::to_string(n));
    many += s;
  }
  struct Case {
    const char* Name;
    std::string Bytes;
    size_t Entries;
    std::vector<std::string> Words;  // the problems, in order
  };
  // The long value is quoted shortened, with a count of the bytes left out, and its entry still
  // loads. An empty word list demands that there be no problem at all.
  const Case cases[] = {
      {"10 MB patch file", kClean + Repeat("; a comment line of the kind a long file holds, and more of it\n", 160000),
       1, {}},
      {"1 MB line", "[Channel0]\nSID=1\nVPID=" + std::string(1 << 20, '7') + "\n",
       1, {"bytes left out) ...", "7\" is no valid number for VPID", "no PatchType keyword"}},
      {"100,000 sections", many, 100000, {}},
      {"random bytes", RandomBytes(1 << 16), 0, {"line before the first section"}},
  };
  for (const Case& c : cases) {
    const LintReport report = LintFiles({dir.Write(std::string(c.Name) + ".patch", c.Bytes)});
    EXPECT_EQ(report.Entries.size(), c.Entries) << c.Name;
    std::string all;
    for (const auto& [line, reason] : ProblemsByLine(report)) all += reason + "\n";
    for (const std::string& words : c.Words) EXPECT_THAT(all, HasSubstr(words)) << c.Name;
    if (c.Words.empty()) {
      // The message is cut at 400 characters, as a failing case could bring a problem for each of
      // 100,000 sections.
      EXPECT_EQ(ProblemCount(report), 0u) << c.Name << ": " << all.substr(0, 400);
    }
  }
}

TEST(HostLintTest, BadInputRandomBytesEndAtTheirFirstZero) {
  TempDir dir;
  std::string bytes = RandomBytes(1 << 16);
  const size_t zero = bytes.find('\0');
  // The position is used in the arithmetic below, and without a zero byte there would be nothing
  // to test.
  ASSERT_NE(zero, std::string::npos);
  const LintReport report = LintFiles({dir.Write("random.patch", bytes)});
  std::string all;
  for (const auto& [line, reason] : ProblemsByLine(report)) all += reason + "\n";
  // The count includes the zero byte itself: a first zero at offset 100 of 65536 would leave out
  // 65436 bytes.
  EXPECT_THAT(all, HasSubstr("a zero byte ends the text here: the " + std::to_string(bytes.size() - zero) + " bytes"));
}

TEST(HostLintTest, BadInputDirectoryNamedLikeAPatchFile) {
  Installation install;
  install.Dir().MakeDirectory("program/x.patch");
  // A path given by name gets a diagnostic when it is a directory, while the search of a folder
  // skips it silently.
  const LintReport named = LintFiles({install.Program() + "x.patch"});
  ASSERT_EQ(named.Files.size(), 1u);
  ASSERT_EQ(named.Files[0].Diagnostics.size(), 1u);
  EXPECT_THAT(named.Files[0].Diagnostics[0].Reason, HasSubstr("is a directory"));
  // The plug-in's loader passes over it, and so does lint of the whole directory.
  EXPECT_TRUE(LoadPatchFiles(install.Program()).empty());
  const LintReport whole = Lint(LintOptions{install.Program(), {}, {}, {}});
  EXPECT_TRUE(whole.Files.empty());
  ASSERT_EQ(whole.Warnings.size(), 1u);
  EXPECT_THAT(whole.Warnings[0], HasSubstr("no *.patch file"));
}

TEST(HostLintTest, BadInputUnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads a file whatever its permissions";
  TempDir dir;
  const std::string path = dir.Write("locked.patch", kClean);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const LintReport report = LintFiles({path});
  EXPECT_TRUE(report.Entries.empty());
  // The file keeps its place in Files although it gave no entry, so there is somewhere to hang the
  // diagnostic.
  ASSERT_EQ(report.Files[0].Diagnostics.size(), 1u);
  EXPECT_THAT(report.Files[0].Diagnostics[0].Reason, HasSubstr("could not be read"));
}

TEST(HostLintTest, BadInputUserModeWithAZeroByte) {
  // The text written below needs its s suffix: as a plain literal it would end at the zero byte,
  // and the bytes behind it would never reach the file.
  Installation install;
  using namespace std::string_literals;
  // The text ends at the zero byte: Root is "viewer".
  install.Dir().Write("program/UserMode.ini", "[Mode]\nUserMode=1\nRoot=viewer\0\\ignored\n"s);
  const LintReport report = Lint(LintOptions{install.Program(), {}, {}, {}});
  EXPECT_EQ(report.Config->Directory, install.User() + "viewer/");
  ASSERT_EQ(report.ConfigDiagnostics.size(), 1u);
  EXPECT_EQ(report.ConfigDiagnostics[0].Line, 3);
  // The 10 bytes are the zero, the 8 of "\ignored" and the newline.
  EXPECT_THAT(report.ConfigDiagnostics[0].Reason, HasSubstr("a zero byte ends the text here: the 10 bytes"));
}

}  // namespace
}  // namespace ambrelt::host

namespace ambrelt::host {
namespace {

// One channel described in two files: the first entry with a PID drives the
// patcher, so the second's keywords act only where the first has the same.
TEST(HostLintTest, AKeywordOfASecondEntryForTheChannelThatNeverActs) {
  const std::string channel =
      "TunerType=1\nFrequency=11954\nSymbolrate=22000\nPolarity=h\nStreamID=1911\n"
      "SID=4660\nPMTPID=256\nVPID=512\nAPID=513\nAC3=1\nPCRPID=512\n";
  struct Case {
    const char* Name;
    const char* First;   // PatchType of a.patch's entry
    const char* Second;  // PatchType of b.patch's entry
    std::string Said;    // the warning on b.patch's entry; empty: none
  };
  // A warning is due when the first entry lacks the second's keyword. If both name an aspect the
  // first one's is written, so the advice to join the keywords is dropped.
  const Case cases[] = {
      {"relabel behind an aspect", "16:9", "AC3PES",
       "AC3PES in B:3 [Channel0] does nothing: A:3 [Channel0] describes the same channel and comes first; put both "
       "keywords in one entry"},
      {"the other aspect", "16:9", "4:3",
       "4:3 in B:3 [Channel0] does nothing: A:3 [Channel0] describes the same channel and comes first, and the "
       "plug-in writes its 16:9 instead"},
      {"an aspect behind a relabel", "AC3PES", "16:9",
       "16:9 in B:3 [Channel0] does nothing: A:3 [Channel0] describes the same channel and comes first; put both "
       "keywords in one entry"},
      {"the same keywords", "16:9,AC3PES", "AC3PES", ""},
      {"SCRAMBLEDFLAG acts from any entry", "16:9", "SCRAMBLEDFLAG", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string a = dir.Write("a.patch", std::string("[Patch]\nPatchType=") + c.First + "\n[Channel0]\n" + channel);
    const std::string b = dir.Write("b.patch", std::string("[Patch]\nPatchType=") + c.Second + "\n[Channel0]\n" + channel);
    // The order of this list decides which entry comes first and so which of the two is warned
    // about.
    const LintReport report = LintFiles({a, b});
    ASSERT_EQ(report.Entries.size(), 2u) << c.Name;
    EXPECT_TRUE(report.Entries[0].Warnings.empty()) << c.Name << ": " << ::testing::PrintToString(report.Entries[0].Warnings);
    std::string said = report.Entries[1].Warnings.empty() ? "" : report.Entries[1].Warnings[0];
    // The folder differs from run to run, so the paths become A and B before comparing. The inner
    // loop ends because each pass removes one occurrence and the letter put in contains no path.
    for (const auto& [path, name] : {std::pair{a, "A"}, std::pair{b, "B"}})
      for (size_t at; (at = said.find(path)) != std::string::npos;) said.replace(at, path.size(), name);
    EXPECT_EQ(said, c.Said) << c.Name;
    // Only the first warning was compared above; this rules out a second one.
    EXPECT_LE(report.Entries[1].Warnings.size(), 1u) << c.Name;
  }
}

}  // namespace
}  // namespace ambrelt::host
