// "UserMode.ini" beside or above the host's program, and the configuration directory it selects.
#include "channel/UConfigDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix/FileCalls.h"
#include "platform/posix/StandIn.h"
#include "support/TempDir.h"

namespace ambrelt {
namespace {

// A host installed in <tmp>/program/, with the per-user folder <tmp>/user/
// and the all-users folder <tmp>/common/ (the first of two).
class Installation {
 public:
  // The temporary directory comes first, then the three folders in it, each kept with a closing
  // slash so that tests can append a name or compare whole strings with what GetConfigDir returns.
  // The program path and the environment belong to the process, so a test must build its
  // Installation before it calls ReadUserMode, and two must not overlap.
  Installation() {
    program_ = dir_.MakeDirectory("program") + "/";
    user_ = dir_.MakeDirectory("user") + "/";
    common_ = dir_.MakeDirectory("common") + "/";
    StandInSetProgramPath((program_ + "viewer.exe").c_str());
    setenv("XDG_CONFIG_HOME", user_.c_str(), 1);
    // The folder "other" is not created here. It follows common/ in the list, so a lookup that
    // took the second entry would give a path that no expectation names.
    setenv("XDG_CONFIG_DIRS", (common_ + ":" + dir_.Path() + "other").c_str(), 1);
  }
  // The variables are removed, not set back to earlier values, so a test that overrides one of
  // these two after construction needs no cleanup of its own. HOME is not covered: a test that
  // changes it has to put it back.
  ~Installation() {
    StandInSetProgramPath(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
  }

  // For files outside program/, with names relative to the temporary root: "UserMode.ini" there
  // lies one level above the program.
  const testing::TempDir& Dir() const { return dir_; }
  const std::string& Program() const { return program_; }
  const std::string& User() const { return user_; }
  const std::string& Common() const { return common_; }

  // Places the file beside viewer.exe, with the bytes unchanged, so that each test controls line
  // ends and spacing itself.
  void WriteUserMode(const std::string& bytes) const { dir_.Write("program/UserMode.ini", bytes); }

 private:
  // Destroyed after the destructor's body has run, so the process no longer refers to these
  // folders when the object that made them goes.
  testing::TempDir dir_;
  std::string program_, user_, common_;
};

// With no file to read, the mode is the program directory and GetConfigDir returns ExeDir
// unchanged, closing separator included.
TEST(ConfigDirTest, WithoutUserModeFileTheProgramDirectory) {
  Installation install;
  const TConfigDir config = ReadUserMode();
  EXPECT_EQ(config.ExeDir, install.Program());
  EXPECT_EQ(config.UserMode, kUserModeExeDir);
  EXPECT_EQ(GetConfigDir(config), install.Program());
}

// The file lies in <tmp>/ and the program in <tmp>/program/. The value Vendor\Patches comes back
// as Vendor/Patches/: separators are turned to the platform's and one is added at the end, so Root
// can be appended to a folder and prefixed to a file name.
TEST(ConfigDirTest, FileInTheParentDirectoryIsFound) {
  Installation install;
  install.Dir().Write("UserMode.ini", "[Mode]\nUserMode=1\nRoot=Vendor\\Patches\n");
  const TConfigDir config = ReadUserMode();
  EXPECT_EQ(config.UserMode, kUserModePerUser);
  EXPECT_EQ(config.Root, "Vendor/Patches/");
  EXPECT_EQ(GetConfigDir(config), install.User() + "Vendor/Patches/");
  // Nothing here made this directory beforehand, so asking for the configuration directory must
  // also create it.
  EXPECT_TRUE(std::filesystem::is_directory(install.User() + "Vendor/Patches"));
}

// The stand-in's per-user folder exists as Windows' does: a missing XDG
// configuration folder is made, readable by its owner alone; $HOME/.config too.
TEST(ConfigDirTest, MissingPerUserFolderIsMadeOwnerOnly) {
  // The first pass names the folder through XDG_CONFIG_HOME, where both xdg and xdg/config are
  // missing. The second leaves only the fallback under HOME, where home exists and .config does
  // not.
  for (const bool fromHome : {false, true}) {
    Installation install;
    const std::string home = install.Dir().Path() + "home";
    const std::string folder = fromHome ? home + "/.config" : install.Dir().Path() + "xdg/config";
    const char* oldHome = getenv("HOME");
    // Copied because setenv may invalidate the text getenv returned; afterwards oldHome serves
    // only as the test for whether HOME was set.
    const std::string keptHome = oldHome ? oldHome : "";
    if (fromHome) {
      install.Dir().MakeDirectory("home");
      setenv("HOME", home.c_str(), 1);
      // The Installation has set this variable, and while it is set HOME would not be consulted.
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    install.WriteUserMode("[Mode]\nUserMode=1\nRoot=Vendor\n");
    const std::string chosen = GetConfigDir(ReadUserMode());
    // Put back before the checks, which no longer depend on HOME.
    if (oldHome) setenv("HOME", keptHome.c_str(), 1);
    EXPECT_EQ(chosen, folder + "/Vendor/") << fromHome;
    namespace fs = std::filesystem;
    // The mask limits the comparison to the nine permission bits, so the result must be exactly
    // 0700. A folder made with default rights would typically be 0755 and fail.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << fromHome;
  }
}

// The two files differ in both mode and Root, so the result shows which one was read: the one
// beside the program gives common/Beside/, the parent's would give user/Parent/. Values from the
// two are not mixed.
TEST(ConfigDirTest, FileBesideTheProgramWinsOverTheParent) {
  Installation install;
  install.Dir().Write("UserMode.ini", "[Mode]\nUserMode=1\nRoot=Parent\n");
  install.WriteUserMode("[Mode]\nUserMode=2\nRoot=Beside\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.Common() + "Beside/");
}

// A test for mere existence would stop at the directory and find no settings. The search has to
// ask for a regular file and go on to the parent.
TEST(ConfigDirTest, DirectoryNamedLikeTheFileDoesNotCount) {
  Installation install;
  install.Dir().MakeDirectory("program/UserMode.ini");
  install.Dir().Write("UserMode.ini", "[Mode]\nUserMode=1\nRoot=Parent\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.User() + "Parent/");
}

// One file content and the setting it must produce. Mode and Root stand or fall together: a
// rejected file gives kUserModeExeDir with an empty Root, even if one of its two values was good
// by itself.
struct ModeCase {
  const char* Name;
  const char* Bytes;
  int Mode;
  const char* Root;
};

const ModeCase kModeCases[] = {
    {"PerUser", "[Mode]\nUserMode=1\nRoot=A\n", kUserModePerUser, "A/"},
    {"AllUsersInHex", "[Mode]\nUserMode=$2\nRoot=A\n", kUserModeAllUsers, "A/"},
    {"RootEndingInBackslashKeepsOne", "[Mode]\nUserMode=1\nRoot=A\\B\\\n", kUserModePerUser, "A/B/"},
    {"NamesIgnoreCaseValuesKeepIt", "[mode]\nusermode=1\nroot=Ab\n", kUserModePerUser, "Ab/"},
    {"EmptyRoot", "[Mode]\nUserMode=1\nRoot=\n", kUserModeExeDir, ""},
    {"MissingRoot", "[Mode]\nUserMode=2\n", kUserModeExeDir, ""},
    {"ModeThree", "[Mode]\nUserMode=3\nRoot=A\n", kUserModeExeDir, ""},
    {"ModeZero", "[Mode]\nUserMode=0\nRoot=A\n", kUserModeExeDir, ""},
    {"NegativeMode", "[Mode]\nUserMode=-1\nRoot=A\n", kUserModeExeDir, ""},
    {"NumberWithNote", "[Mode]\nUserMode=1 ;per user\nRoot=A\n", kUserModeExeDir, ""},
    {"OtherSection", "[Settings]\nUserMode=1\nRoot=A\n", kUserModeExeDir, ""},
};

TEST(ConfigDirTest, ModeAndRootFromTheFile) {
  for (const ModeCase& c : kModeCases) {
    // A new installation for each case, so no file or folder from an earlier case can affect the
    // next.
    Installation install;
    install.WriteUserMode(c.Bytes);
    const TConfigDir config = ReadUserMode();
    EXPECT_EQ(config.UserMode, c.Mode) << c.Name;
    EXPECT_EQ(config.Root, c.Root) << c.Name;
    // The fallback cases also check the directory, since a rejected file must lead back to the
    // program's folder. The accepted modes are followed to their folders in other tests.
    if (c.Mode == kUserModeExeDir) {
      EXPECT_EQ(GetConfigDir(config), install.Program()) << c.Name;
    }
  }
}

// Whether or not the first component exists already, the missing ones are made.
TEST(ConfigDirTest, AllUsersRootOfTwoComponentsIsCreated) {
  for (const bool firstExists : {false, true}) {
    Installation install;
    // Writing the file makes common/A as well, which leaves just B to create.
    if (firstExists) install.Dir().Write("common/A/keep", "x");
    install.WriteUserMode("[Mode]\nUserMode=2\nRoot=A\\B\n");
    EXPECT_EQ(GetConfigDir(ReadUserMode()), install.Common() + "A/B/") << firstExists;
    EXPECT_TRUE(std::filesystem::is_directory(install.Common() + "A/B")) << firstExists;
    // The file must survive the creation of B beside it, and must be absent when A was new.
    EXPECT_EQ(std::filesystem::exists(install.Common() + "A/keep"), firstExists);
  }
}

// One directory creation asked of the seam, and whether it carried the
// access for all users.
struct Creation {
  std::string Path;
  bool Shared;
  // Lets whole vectors be compared, so the number of creations and their order count as well as
  // path and access.
  bool operator==(const Creation&) const = default;
  // The test framework finds this by argument-dependent lookup and prints readable paths on
  // failure instead of raw bytes.
  friend void PrintTo(const Creation& c, std::ostream* os) { *os << c.Path << (c.Shared ? " (shared)" : ""); }
};

// Records every creation while it lives; the directories are made for real.
class RecordedCreations {
 public:
  // The list is static and outlives each recorder, so it is emptied first. The table handed over
  // is a member of this object, which must therefore stay at its address until the destructor
  // withdraws it; hence no copying.
  RecordedCreations() {
    seen_.clear();
    calls_.CreateDirectory = &Record;
    platform::ReplaceFileCalls(&calls_);
  }
  ~RecordedCreations() { platform::ReplaceFileCalls(nullptr); }
  RecordedCreations(const RecordedCreations&) = delete;
  RecordedCreations& operator=(const RecordedCreations&) = delete;

  const std::vector<Creation>& Seen() const { return seen_; }

 private:
  // Static so that its address fits the table's entry, which has no place for an object; that is
  // why the list is static too and two recorders must not live at once. The call is passed on with
  // its access unchanged, because a later component can be created only if the earlier one really
  // exists.
  static bool Record(const std::string& path, const platform::SharedAccess* access) {
    seen_.push_back({path, access != nullptr});
    return platform::SystemFileCalls().CreateDirectory(path, access);
  }

  static inline std::vector<Creation> seen_;
  // Starts as a copy of the system's table, so every call but CreateDirectory keeps its usual
  // behaviour.
  platform::FileCalls calls_ = platform::SystemFileCalls();
};

// Only the all-users mode gives the access, and only to the first component
// below the folder, and only when this call creates it.
TEST(ConfigDirTest, OnlyTheFirstFolderCreatedForAllUsersCarriesTheSharedAccess) {
  // Expected is in order of creation, parent first. In the second case B is the first folder
  // created, yet it is not shared: the access depends on the place directly below common/, not on
  // being first in the list.
  const struct {
    const char* Name;
    int Mode;
    bool FirstExists;
    std::vector<Creation> Expected;  // paths below the installation
  } cases[] = {
      {"all users, A missing", 2, false, {{"common/A/", true}, {"common/A/B/", false}}},
      {"all users, A exists", 2, true, {{"common/A/B/", false}}},
      {"per user, A missing", 1, false, {{"user/A/", false}, {"user/A/B/", false}}},
      {"per user, A exists", 1, true, {{"user/A/B/", false}}},
  };
  for (const auto& c : cases) {
    Installation install;
    if (c.FirstExists) install.Dir().MakeDirectory(c.Mode == 2 ? "common/A" : "user/A");
    install.WriteUserMode("[Mode]\nUserMode=" + std::to_string(c.Mode) + "\nRoot=A\\B\n");
    const TConfigDir config = ReadUserMode();
    // Begins after the setup and the reading of the file, so the list holds just what GetConfigDir
    // asks for.
    RecordedCreations creations;
    EXPECT_EQ(GetConfigDir(config), install.Dir().Path() + (c.Mode == 2 ? "common/A/B/" : "user/A/B/")) << c.Name;
    // The temporary root is known only at run time and the case is const, so the prefix goes onto
    // a copy.
    std::vector<Creation> expected = c.Expected;
    for (Creation& creation : expected) creation.Path = install.Dir().Path() + creation.Path;
    EXPECT_EQ(creations.Seen(), expected) << c.Name;
  }
}

// Writing the patch file creates user/A/B in advance. The directory is returned and its content
// stays, so installed patch files survive a second start.
TEST(ConfigDirTest, ExistingDirectoryIsUsedAsItIs) {
  Installation install;
  install.Dir().Write("user/A/B/x.patch", "[Channel0]\nSID=1\n");
  install.WriteUserMode("[Mode]\nUserMode=1\nRoot=A\\B\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.User() + "A/B/");
  EXPECT_TRUE(std::filesystem::exists(install.User() + "A/B/x.patch"));
}

// The regular file user/A blocks the creation of A/B. The setting itself is valid, so the fallback
// happens in GetConfigDir and not while the file is read.
TEST(ConfigDirTest, RootThatCannotBeCreatedGivesTheProgramDirectory) {
  Installation install;
  install.Dir().Write("user/A", "a file where a directory should go");
  install.WriteUserMode("[Mode]\nUserMode=1\nRoot=A\\B\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.Program());
}

// A per-user folder that cannot be made (below a file) leaves the program directory.
TEST(ConfigDirTest, ApplicationDataFolderThatCannotBeMadeGivesTheProgramDirectory) {
  Installation install;
  install.Dir().Write("file", "x");
  // Replaces the folder the Installation chose; its destructor removes the variable all the same.
  setenv("XDG_CONFIG_HOME", (install.Dir().Path() + "file/config").c_str(), 1);
  install.WriteUserMode("[Mode]\nUserMode=1\nRoot=A\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.Program());
}

// A relative folder would depend on the working directory of the host, so it is passed over. HOME
// is made relative as well, otherwise the fallback to .config would supply a usable folder and
// hide the result.
TEST(ConfigDirTest, RelativeApplicationDataFolderIsNotUsed) {
  Installation install;
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", "also-relative", 1);
  install.WriteUserMode("[Mode]\nUserMode=1\nRoot=A\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.Program());
  // These names are resolved against the working directory of the test, where a folder must not
  // have been left behind.
  EXPECT_FALSE(std::filesystem::exists("relative"));
  EXPECT_FALSE(std::filesystem::exists("also-relative"));
  if (home) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

// Root is joined to the application-data folder as it is written: a ".."
// component is kept in the path (Windows and POSIX both resolve it) and the
// folder it names is used, created when missing, without a word to the sink.
TEST(ConfigDirTest, RootWithParentComponentsIsJoinedAsWritten) {
  // Joined is the literal text and Made is where it leads. With A\..\..\escape the path is
  // user/A/../../escape: up from A to user, up again to the root, then escape. A lone ".." names
  // the root itself, which exists, so there is nothing to create.
  const struct {
    const char* Root;
    const char* Joined;  // after the per-user folder
    const char* Made;    // the directory that results, below the installation
  } cases[] = {
      {"..\\Local\\Ambrelt", "../Local/Ambrelt/", "Local/Ambrelt"},
      {"A\\..\\..\\escape", "A/../../escape/", "escape"},
      {"A/../B", "A/../B/", "user/B"},
      {"..", "../", ""},
  };
  for (const auto& c : cases) {
    Installation install;
    install.WriteUserMode(std::string("[Mode]\nUserMode=1\nRoot=") + c.Root + "\n");
    std::vector<TDiagnostic> notes;
    // The same sink goes to the reading and to the choice of directory, so a complaint from either
    // step ends up in notes.
    const TDiagnosticSink keep = [&notes](const TDiagnostic& d) { notes.push_back(d); };
    EXPECT_EQ(GetConfigDir(ReadUserMode(keep), keep), install.User() + c.Joined) << c.Root;
    EXPECT_TRUE(std::filesystem::is_directory(install.Dir().Path() + c.Made)) << c.Root;
    EXPECT_TRUE(notes.empty()) << c.Root << ": " << (notes.empty() ? "" : notes[0].Reason);
  }
}

// Root is appended to the application-data folder whatever it starts with:
// a leading separator, a drive or a share prefix stay inside that folder.
TEST(ConfigDirTest, RootStartingLikeAnAbsolutePathStaysBelowTheFolder) {
  // In the share case the path may hold several separators in a row after the user folder; they
  // count as one, which leaves server/share below it.
  const struct {
    const char* Root;
    const char* Below;  // the directory made below the per-user folder
  } cases[] = {
      {"\\Ambrelt\\Patches", "Ambrelt/Patches"},
      {"/Ambrelt/Patches", "Ambrelt/Patches"},
      {"\\\\server\\share", "server/share"},
      {"C:\\Patches", "C:/Patches"},  // a plain name on POSIX; cannot be created on Windows
  };
  for (const auto& c : cases) {
    Installation install;
    install.WriteUserMode(std::string("[Mode]\nUserMode=1\nRoot=") + c.Root + "\n");
    const std::string dir = GetConfigDir(ReadUserMode());
    EXPECT_TRUE(std::filesystem::is_directory(install.User() + c.Below)) << c.Root;
    // Compares the directories and not their spelling, since dir may contain doubled separators.
    EXPECT_TRUE(std::filesystem::equivalent(dir, install.User() + c.Below)) << c.Root << ": " << dir;
    // A search that may match only at position 0 is a test for the prefix: dir must begin with the
    // user folder.
    EXPECT_EQ(dir.rfind(install.User(), 0), 0u) << c.Root << ": " << dir;
  }
}

// Dots within a longer name are ordinary characters: A..B and .C both come through unchanged.
TEST(ConfigDirTest, DotsInsideNamesAreFine) {
  Installation install;
  install.WriteUserMode("[Mode]\nUserMode=1\nRoot=A..B\\.C\n");
  EXPECT_EQ(GetConfigDir(ReadUserMode()), install.User() + "A..B/.C/");
}

// Reason is a fragment, so the wording around it may change. The last case has no Root either and
// still expects a single note: the bad number alone is reported.
TEST(ConfigDirTest, DiagnosticsSayWhyTheProgramDirectoryIsUsed) {
  const struct {
    const char* Bytes;
    const char* Reason;
  } cases[] = {
      {"[Mode]\nUserMode=3\nRoot=A\n", "neither 1 nor 2"},
      {"[Mode]\nUserMode=1\nRoot=\n", "Root is empty"},
      {"[Mode]\nUserMode=one\n", "no valid number"},
  };
  for (const auto& c : cases) {
    Installation install;
    install.WriteUserMode(c.Bytes);
    std::vector<TDiagnostic> notes;
    ReadUserMode([&notes](const TDiagnostic& d) { notes.push_back(d); });
    // Stops the test on a wrong count, because notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u) << c.Bytes;
    EXPECT_EQ(notes[0].File, install.Program() + kUserModeFileName);
    EXPECT_NE(notes[0].Reason.find(c.Reason), std::string::npos) << notes[0].Reason;
  }
}

}  // namespace
}  // namespace ambrelt
