// The host's one walk of a path (sys::WalkTo): links followed only after a
// check of who made them and where, on every component; dangling links, ".."
// after a link, the system's limit of links; and FactsIn's judgement of a
// FIFO another user placed. Each test works in a fresh folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/os/FileSystem.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host::sys {
namespace {

// Two users besides root, as the system's own accounts usually are.
constexpr uid_t kFolderOwner = 1;  // daemon
constexpr uid_t kOtherUser = 65534;  // nobody

class PathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ambrelt-walk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    // Physical, as the walk reports folders: /tmp may itself be a link.
    char real[PATH_MAX];
    ASSERT_NE(realpath(base_.c_str(), real), nullptr);
    base_ = real;
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    MakeFolder("real");
    MakeFile("real/f");
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + base_ + "'").c_str()), 0); }

  std::string At(const std::string& name) const { return base_ + "/" + name; }
  void MakeFolder(const std::string& name, mode_t mode = 0755, uid_t owner = 0) {
    ASSERT_EQ(mkdir(At(name).c_str(), 0700), 0);
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0);  // past the umask, sticky bit included
    if (owner != 0) {
      ASSERT_EQ(chown(At(name).c_str(), owner, owner), 0);
    }
  }
  void MakeFile(const std::string& name) {
    const int fd = open(At(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void MakeLink(const std::string& name, const std::string& target, uid_t maker = 0) {
    ASSERT_EQ(symlink(target.c_str(), At(name).c_str()), 0);
    if (maker != 0) {
      ASSERT_EQ(lchown(At(name).c_str(), maker, maker), 0);
    }
  }
  static bool Root() { return geteuid() == 0; }

  std::string base_;
};

// What a walk came to, its folder closed.
struct Reached {
  WalkResult Result;
  std::string FolderPath;
  std::string Name;
  Kind Found;
  std::string LinkMaker;
  int Error;
};

Reached WalkOf(const std::string& path) {
  const Walk walk = WalkTo(path, std::nullopt);
  const int error = errno;
  if (walk.At.Folder != kNoFile) Close(walk.At.Folder);
  return {walk.Result, walk.At.FolderPath, walk.At.Name, walk.Found, walk.LinkMaker, error};
}

enum class Maker { kUs, kFolderOwner, kOther };

struct LinkCase {
  const char* Name;
  bool Last;      // the link is the last component (else a folder on the way)
  Maker By;
  mode_t Folder;  // the mode of the folder the link lies in
  bool Refused;
};

TEST_F(PathWalkTest, ALinkIsFollowedUnlessAnotherUserMadeItInASharedStickyFolder) {
  if (!Root()) GTEST_SKIP() << "links of other users need root to make (lchown)";
  const LinkCase cases[] = {
      {"our link, last, sticky", true, Maker::kUs, 01777, false},
      {"the folder owner's link, last, sticky", true, Maker::kFolderOwner, 01777, false},
      {"another user's link, last, sticky", true, Maker::kOther, 01777, true},
      {"another user's link, last, not sticky", true, Maker::kOther, 0777, false},
      {"another user's link, last, sticky, not everyone's", true, Maker::kOther, 01775, false},
      {"our link, on the way, sticky", false, Maker::kUs, 01777, false},
      {"the folder owner's link, on the way, sticky", false, Maker::kFolderOwner, 01777, false},
      {"another user's link, on the way, sticky", false, Maker::kOther, 01777, true},
      {"another user's link, on the way, not sticky", false, Maker::kOther, 0777, false},
  };
  int index = 0;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string shared = "shared" + std::to_string(index++);
    MakeFolder(shared, c.Folder, kFolderOwner);
    const uid_t maker = c.By == Maker::kUs ? 0 : c.By == Maker::kFolderOwner ? kFolderOwner : kOtherUser;
    MakeLink(shared + "/l", c.Last ? At("real/f") : At("real"), maker);
    const Reached reached = WalkOf(At(shared + (c.Last ? "/l" : "/l/f")));
    if (c.Refused) {
      EXPECT_EQ(reached.Result, WalkResult::kOthersLink);
      EXPECT_EQ(reached.LinkMaker, "nobody");
    } else {
      EXPECT_EQ(reached.Result, WalkResult::kReached);
      EXPECT_EQ(reached.FolderPath, At("real/"));
      EXPECT_EQ(reached.Name, "f");
      EXPECT_EQ(reached.Found, Kind::kRegular);
    }
  }
}

TEST_F(PathWalkTest, AnotherUsersLinkIsRefusedWhereverALinkLeadsIntoASharedFolder) {
  if (!Root()) GTEST_SKIP() << "links of other users need root to make (lchown)";
  // Our own link leads into the shared folder, where another user's link waits.
  MakeFolder("shared", 01777, kFolderOwner);
  MakeLink("shared/theirs", At("real/f"), kOtherUser);
  MakeLink("ours", "shared/theirs");
  const Reached reached = WalkOf(At("ours"));
  EXPECT_EQ(reached.Result, WalkResult::kOthersLink);
  EXPECT_EQ(reached.LinkMaker, "nobody");
}

TEST_F(PathWalkTest, AFifoAnotherUserPlacedInASharedStickyFolderIsTheirs) {
  if (!Root()) GTEST_SKIP() << "files of other users need root to make (chown)";
  const struct {
    const char* Name;
    uid_t Owner;
    mode_t Folder;
    bool Theirs;
  } cases[] = {
      {"another user's, sticky", kOtherUser, 01777, true},
      {"the folder owner's, sticky", kFolderOwner, 01777, false},
      {"ours, sticky", 0, 01777, false},
      {"another user's, not sticky", kOtherUser, 0777, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string shared = "fifos" + std::to_string(index++);
    MakeFolder(shared, c.Folder, kFolderOwner);
    ASSERT_EQ(mkfifo(At(shared + "/p").c_str(), 0666), 0);
    ASSERT_EQ(chown(At(shared + "/p").c_str(), c.Owner, c.Owner), 0);
    const Walk walk = WalkTo(At(shared + "/p"), std::nullopt);
    ASSERT_EQ(walk.Result, WalkResult::kReached);
    const std::optional<NameFacts> facts = FactsIn(walk.At.Folder, walk.At.Name);
    Close(walk.At.Folder);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->Fifo);
    EXPECT_EQ(facts->PlacedByOther.has_value(), c.Theirs);
  }
}

TEST_F(PathWalkTest, DanglingLinks) {
  MakeLink("last", At("real/missing"));
  MakeLink("way", At("nowhere"));
  // At the end: the name it leads to, which names nothing yet (an output's name).
  const Reached last = WalkOf(At("last"));
  EXPECT_EQ(last.Result, WalkResult::kReached);
  EXPECT_EQ(last.FolderPath, At("real/"));
  EXPECT_EQ(last.Name, "missing");
  EXPECT_EQ(last.Found, Kind::kMissing);
  // On the way: no folder to go on from.
  const Reached way = WalkOf(At("way/f"));
  EXPECT_EQ(way.Result, WalkResult::kFailed);
  EXPECT_EQ(way.Error, ENOENT);
}

TEST_F(PathWalkTest, DotDotAfterALinkLeadsToTheParentOfWhereTheLinkLed) {
  MakeFolder("real/inner");
  MakeFile("real/beside");
  MakeFile("beside");
  MakeLink("l", At("real/inner"));
  const Reached reached = WalkOf(At("l/../beside"));
  EXPECT_EQ(reached.Result, WalkResult::kReached);
  EXPECT_EQ(reached.FolderPath, At("real/"));  // as the system walks it, not the spelling's base/beside
  EXPECT_EQ(reached.Name, "beside");
  // A relative link goes from the folder it lies in.
  MakeLink("real/inner/up", "../f");
  const Reached relative = WalkOf(At("real/inner/up"));
  EXPECT_EQ(relative.FolderPath, At("real/"));
  EXPECT_EQ(relative.Name, "f");
}

TEST_F(PathWalkTest, FortyLinksInARowAreFollowedAndOneMoreIsTooMany) {
  // link0 -> link1 -> ... -> linkN -> real/f: N + 1 links from link0.
  const auto chain = [&](const std::string& prefix, int links) {
    for (int i = 0; i < links - 1; ++i) MakeLink(prefix + std::to_string(i), prefix + std::to_string(i + 1));
    MakeLink(prefix + std::to_string(links - 1), At("real/f"));
  };
  chain("a", kLinkHopsAtMost);
  chain("b", kLinkHopsAtMost + 1);
  const Reached within = WalkOf(At("a0"));
  EXPECT_EQ(within.Result, WalkResult::kReached);
  EXPECT_EQ(within.Name, "f");
  const Reached beyond = WalkOf(At("b0"));
  EXPECT_EQ(beyond.Result, WalkResult::kFailed);
  EXPECT_EQ(beyond.Error, ELOOP);
  // A link to itself is the same loop.
  MakeLink("self", "self");
  EXPECT_EQ(WalkOf(At("self")).Error, ELOOP);
}

TEST_F(PathWalkTest, TheFileOpenedIsTheOneAtTheNameReached) {
  MakeLink("l", "real/f");
  const Walk walk = WalkTo(At("l"), Use::kReadRegular);
  ASSERT_EQ(walk.Result, WalkResult::kReached);
  ASSERT_NE(walk.Opened, kNoFile);
  struct stat named {};
  ASSERT_EQ(stat(At("real/f").c_str(), &named), 0);
  const std::optional<FileIdentity> opened = IdentityOf(walk.Opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->FileId, named.st_ino);
  // Names in the folder reached are the folder's, whatever the path's spelling.
  EXPECT_TRUE(RenameIn(walk.At.Folder, "f", "g"));
  EXPECT_EQ(access(At("real/g").c_str(), F_OK), 0);
  Close(walk.Opened);
  Close(walk.At.Folder);
  // A file on the way is no folder.
  EXPECT_EQ(WalkOf(At("real/g/x")).Error, ENOTDIR);
}

}  // namespace
}  // namespace ambrelt::host::sys
