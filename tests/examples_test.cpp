// The example patch files and UserMode.ini files that ship with the release:
// the plug-in's own loader reads each of them without a complaint and gets
// the channels and the mode its comments promise.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "channel/PatchFiles.h"
#include "channel/UConfigDir.h"
#include "channel/UTuner.h"
#include "platform/posix/StandIn.h"
#include "support/TempDir.h"

namespace ambrelt {
namespace {

// Each shipped example goes through the real loader in a temporary folder of its own, and the
// result is compared with a table written out here. Diagnostics are collected on the way and must
// be absent. Two further checks compare the tables with what the examples folder holds, so a file
// added without an expectation fails the tests. The folder is fixed at build time by a macro,
// which has to be a string literal to join with the slash.
const std::string kExamples = AMBRELT_EXAMPLES_DIR "/";

// The fields of an entry that decide whether and how a channel is patched.
struct ExpectedEntry {
  uint8_t TunerType;
  int32_t Frequency;
  int32_t Symbolrate;
  uint8_t Polarity;
  uint16_t StreamID, SID, PMTPID, VPID, APID;
  uint8_t AC3;
  uint8_t PatchFlags;
};

// Entries follow the order of the channels in the file, since they are compared by index.
struct PatchExample {
  const char* File;
  std::vector<ExpectedEntry> Entries;
};

// Each row follows the field order of ExpectedEntry. The scrambled example combines two flags,
// which shows that the scrambled flag can be set together with an aspect patch.
const PatchExample kPatchExamples[] = {
    {"satellite-ac3.patch", {{1, 11954, 27500, 0, 1079, 28006, 0x64, 0x6E, 0x78, 1, kPatchAc3Pes}}},
    {"cable-aspect.patch",
     {{0, 346000, 6900, 0, 1101, 53625, 0x66, 0x6F, 0x70, 0, kPatchAspect16x9},
      {0, 354000, 6900, 0, 1102, 53627, 0x6A, 0x73, 0x74, 0, kPatchAspect4x3}}},
    {"scrambled.patch",
     {{2, 506000, 22000, 0, 769, 769, 0x100, 0x101, 0x102, 0, kPatchScrambledFlag | kPatchAspect16x9}}},
};

// Binary mode keeps the line ends as shipped. A file that cannot be opened gives an empty string,
// which then shows up as a wrong number of entries.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Turns the diagnostics into text, so that a comparison with an empty list prints the line and
// reason of each complaint when it fails.
std::vector<std::string> Complaints(std::vector<TDiagnostic>& heard) {
  std::vector<std::string> texts;
  for (const TDiagnostic& diagnostic : heard) texts.push_back(std::to_string(diagnostic.Line) + ": " + diagnostic.Reason);
  return texts;
}

TEST(ExamplesTest, EachPatchFileLoadsTheChannelsItDescribes) {
  for (const PatchExample& example : kPatchExamples) {
    SCOPED_TRACE(example.File);
    // One file per folder: the loader reads every patch file of a folder.
    testing::TempDir dir;
    dir.Write(example.File, ReadFile(kExamples + example.File));
    std::vector<TDiagnostic> heard;
    const std::vector<TChannelRecord> entries =
        LoadPatchFiles(dir.Path(), [&](const TDiagnostic& diagnostic) { heard.push_back(diagnostic); });
    EXPECT_EQ(Complaints(heard), std::vector<std::string>{});
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(entries.size(), example.Entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const TChannelRecord& got = entries[i];
      const ExpectedEntry& want = example.Entries[i];
      SCOPED_TRACE("Channel" + std::to_string(i));
      EXPECT_EQ(got.TunerType, want.TunerType);
      EXPECT_EQ(got.Frequency, want.Frequency);
      EXPECT_EQ(got.Symbolrate, want.Symbolrate);
      EXPECT_EQ(got.Polarity, want.Polarity);
      EXPECT_EQ(got.StreamID, want.StreamID);
      EXPECT_EQ(got.SID, want.SID);
      EXPECT_EQ(got.PMTPID, want.PMTPID);
      EXPECT_EQ(got.VPID, want.VPID);
      EXPECT_EQ(got.APID, want.APID);
      EXPECT_EQ(got.AC3, want.AC3);
      EXPECT_EQ(got.PatchFlags, want.PatchFlags);
    }
  }
}

TEST(ExamplesTest, EveryShippedPatchFileIsChecked) {
  // A new example must be added to the table above.
  std::vector<std::string> shipped, checked;
  // Subfolders are searched too, but just the file name is kept, so a table row names its file
  // without a folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kExamples))
    if (entry.path().extension() == kPatchFileExtension) shipped.push_back(entry.path().filename().string());
  for (const PatchExample& example : kPatchExamples) checked.push_back(example.File);
  // Directory iteration has no fixed order, so both lists are sorted before they are compared. The
  // comparison then fails for an example without a row and for a row without an example.
  std::sort(shipped.begin(), shipped.end());
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(shipped, checked);
}

// Folder is a directory below UserMode/ that holds one UserMode.ini.
struct UserModeExample {
  const char* Folder;
  int Mode;
  const char* Root;  // as the POSIX stand-in spells it
};

TEST(ExamplesTest, EachUserModeFileSelectsItsMode) {
  const UserModeExample examples[] = {
      {"program-folder", kUserModeExeDir, ""},
      {"per-user", kUserModePerUser, "Ambrelt/Patches/"},
      {"all-users", kUserModeAllUsers, "Ambrelt/Patches/"},
  };
  std::vector<std::string> shipped;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples + "UserMode"))
    shipped.push_back(entry.path().filename().string());
  // Compares the count alone; the names are used below, where each listed folder's file is read.
  EXPECT_EQ(shipped.size(), std::size(examples)) << "a new UserMode example must be added here";
  for (const UserModeExample& example : examples) {
    SCOPED_TRACE(example.Folder);
    testing::TempDir dir;
    // The file has to lie in the directory of the program path set next. No viewer.exe is created,
    // as just its path matters.
    dir.Write("program/UserMode.ini", ReadFile(kExamples + "UserMode/" + example.Folder + "/UserMode.ini"));
    StandInSetProgramPath((dir.Path() + "program/viewer.exe").c_str());
    std::vector<TDiagnostic> heard;
    const TConfigDir config = ReadUserMode([&](const TDiagnostic& diagnostic) { heard.push_back(diagnostic); });
    // Withdrawn before the checks, since the path points into a folder that belongs to this pass
    // of the loop.
    StandInSetProgramPath(nullptr);
    EXPECT_EQ(Complaints(heard), std::vector<std::string>{});
    EXPECT_EQ(config.UserMode, example.Mode);
    EXPECT_EQ(config.Root, example.Root);
  }
}

}  // namespace
}  // namespace ambrelt
