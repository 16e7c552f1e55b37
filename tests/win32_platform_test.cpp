// The Windows platform seam against the real calls: a message-only window,
// real menus read back, shell folders, directories with the Everyone entry,
// and the listing of patch files.
#include "platform/Platform.h"

#include <windows.h>
#undef CreateDirectory

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/HostInterface.h"
#include "menu/PluginMenu.h"
#include "platform/win32/SharedAccess.h"
#include "support/Win32MessageWindow.h"

namespace ambrelt::platform {
namespace {

using testing::MessageWindow;

// --- Fixtures ------------------------------------------------------------------

// A fresh folder below the system's temporary folder, removed with what it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char base[MAX_PATH + 1] = {};
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH + 1] = {};
    GetTempFileNameA(base, "amb", 0, name);  // creates a file of that name: replaced by a folder
    // A file and a folder cannot share one name, so the placeholder has to go before the folder
    // takes its place.
    DeleteFileA(name);
    path_ = name;
    ::CreateDirectoryA(path_.c_str(), nullptr);
    // The stored path ends in a backslash, so tests append a bare name to Path() and Remove can
    // append its "*" pattern.
    path_ += '\\';
  }
  ~TemporaryFolder() { Remove(path_); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  // Works depth first, because RemoveDirectoryA takes only an empty folder. The folder argument
  // has to end in a backslash, which is why the recursive call adds one.
  static void Remove(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Following these two entries would recurse into the same folder without end, or climb to
        // the parent and delete what lies there.
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        // DeleteFileA refuses a read-only file, so the attributes are reset first. The folder
        // check below uses the attributes from the listing and is not affected.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(path + '\\');
        } else {
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(search, &found));
      // An open search keeps a handle on the folder, which would hold up its removal below.
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string path_;
};

// Creates an empty file, replacing one of the same name. A failed ASSERT leaves only this helper:
// the calling test goes on unless it checks for the failure itself.
void WriteFile(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
  if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
}

// Looks the item up by position, not by command id. Captions longer than 63 characters come back
// cut, as the buffer also holds the terminating zero.
std::string MenuText(HMENU menu, UINT position) {
  char text[64] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

// --- Host window -----------------------------------------------------------------

TEST(Win32PlatformTest, SendToWindowDeliversTheRecordBeforeReturning) {
  MessageWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  const PidRegistration sent{0x1FFE, nullptr, kRegistrationMode};
  SendToWindow(window.Handle(), kPidRegistrationMessage, kRequestAddPid, &sent);
  SendToWindow(window.Handle(), kPidRegistrationMessage, kRequestRemovePid, &sent);
  // No message loop runs in this test, so both records are here only if each call was handled
  // before it returned. Messages that were merely posted would still be waiting.
  ASSERT_EQ(window.Messages.size(), 2u);
  EXPECT_EQ(window.Messages[0].Request, kRequestAddPid);
  EXPECT_EQ(window.Messages[1].Request, kRequestRemovePid);
  EXPECT_EQ(window.Messages[0].Record.Pid, 0x1FFE);
  EXPECT_EQ(window.Messages[0].Record.Mode, kRegistrationMode);
}

// --- Menus -----------------------------------------------------------------------

TEST(Win32PlatformTest, PluginPopupIsAppendedToTheHostMenuAndFoundBySubMenu) {
  // The leading :: picks the Windows function; the bare name would find the platform's own
  // CreateMenu in this namespace. The host gets one item of its own first, so the appended pop-up
  // must land at position 1.
  HMENU host = ::CreateMenu();
  AppendMenuA(host, MF_STRING, 100, "File");
  const MenuInstall install = InstallPluginMenu(host);
  EXPECT_TRUE(install.Appended);
  ASSERT_EQ(GetMenuItemCount(host), 2);
  // Wine reads a pop-up without caption back as a separator: find it as a sub-menu.
  HMENU popup = GetSubMenu(host, 1);
  EXPECT_EQ(popup, static_cast<HMENU>(install.Popup));
  ASSERT_EQ(GetMenuItemCount(popup), 1);
  EXPECT_EQ(MenuText(popup, 0), kMenuCaption);
  EXPECT_EQ(GetMenuItemID(popup, 0), kMenuCommandId);
  // GetMenuState can return other flags too, so the mask leaves just the two of interest. A new
  // item has to be greyed and unchecked.
  EXPECT_EQ(GetMenuState(popup, kMenuCommandId, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), UINT{MF_GRAYED});
  ::DestroyMenu(host);
}

// Checking and enabling are independent, so all four combinations are tried: greyed and checked,
// for example, must give both flags together.
TEST(Win32PlatformTest, ItemStateFollowsCheckAndEnable) {
  struct Case {
    const char* Name;
    bool Checked;
    bool Enabled;
    UINT Expected;
  };
  const Case cases[] = {
      {"greyed", false, false, MF_GRAYED},
      {"enabled", false, true, 0},
      {"enabled and checked", true, true, MF_CHECKED},
      {"greyed and checked", true, false, MF_GRAYED | MF_CHECKED},
  };
  for (const Case& c : cases) {
    // Each case gets its own menu, so no state carries over. The item starts greyed, which means
    // the enabled cases pass only if the grey is really taken away.
    MenuHandle menu = CreateMenu();
    ASSERT_TRUE(AppendMenuItem(menu, kMenuCommandId, kMenuCaption, /*grayed=*/true));
    SetMenuItemChecked(menu, kMenuCommandId, c.Checked);
    SetMenuItemEnabled(menu, kMenuCommandId, c.Enabled);
    EXPECT_EQ(GetMenuState(static_cast<HMENU>(menu), kMenuCommandId, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED),
              c.Expected)
        << c.Name;
    DestroyMenu(menu);
    // IsMenu only tests whether the handle value still names a menu, so asking after the
    // destruction is allowed.
    EXPECT_FALSE(IsMenu(static_cast<HMENU>(menu))) << c.Name;
  }
}

// --- Files and folders ----------------------------------------------------------

TEST(Win32PlatformTest, HostExecutablePathIsThisProgram) {
  const std::string path = HostExecutablePath();
  char expected[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, expected, sizeof expected);
  EXPECT_EQ(path, expected);
  // Ties the result to this program by its file name, independently of the call that produced the
  // expected path. Renaming the test executable breaks this line.
  EXPECT_NE(path.find("win32_platform_test.exe"), std::string::npos) << path;
  EXPECT_TRUE(FileExists(path));
}

TEST(Win32PlatformTest, ApplicationDataFoldersExist) {
  for (SpecialFolder folder : {SpecialFolder::kPerUserData, SpecialFolder::kAllUsersData}) {
    const std::string path = SpecialFolderPath(folder);
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(DirectoryExists(path)) << path;
  }
  // Catches a lookup that ignores its argument and gives one folder for both.
  EXPECT_NE(SpecialFolderPath(SpecialFolder::kPerUserData), SpecialFolderPath(SpecialFolder::kAllUsersData));
}

// The two questions exclude each other: a folder is not a file, a file is not a folder, and a
// missing path is neither.
TEST(Win32PlatformTest, FileAndDirectoryExistenceAreTold) {
  TemporaryFolder folder;
  WriteFile(folder.Path() + "file.patch");
  struct Case {
    std::string Path;
    bool File;
    bool Directory;
  };
  const Case cases[] = {
      {folder.Path() + "file.patch", true, false},
      {folder.Path(), false, true},
      {folder.Path() + "missing", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.Path), c.File) << c.Path;
    EXPECT_EQ(DirectoryExists(c.Path), c.Directory) << c.Path;
  }
}

// The descriptor itself: wine turns it into Unix permissions and reads back
// what those allow, so the list cannot be checked on the created directory.
TEST(Win32PlatformTest, SharedAccessIsOneInheritableEveryoneEntry) {
  SharedAccess* access = PrepareSharedAccess();
  ASSERT_NE(access, nullptr);
  const SECURITY_ATTRIBUTES& attributes = access->Attributes;
  EXPECT_EQ(attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(attributes.bInheritHandle);
  // The attributes point into the same object that holds them, so a SharedAccess must stay at its
  // address until it is released.
  ASSERT_EQ(attributes.lpSecurityDescriptor, &access->Descriptor);

  // Both flags start at the opposite of the expected value, so a call that left them untouched
  // would fail the checks.
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(attributes.lpSecurityDescriptor, &present, &acl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  // A DACL that is present but null would grant everyone full access, so "present" alone does not
  // prove that there is a list.
  ASSERT_NE(acl, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(attributes.lpSecurityDescriptor, &control, &revision));
  EXPECT_EQ(revision, 1u);

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPECT_EQ(acl->AclRevision, ACL_REVISION);
  // The 20 is the 8-byte ACL header plus the 12-byte ACCESS_ALLOWED_ACE. With the 12-byte Everyone
  // SID the size is 32. SidStart's 4 bytes are counted in both the entry and the SID.
  EXPECT_EQ(acl->AclSize, GetLengthSid(everyone) + 20);
  ASSERT_EQ(acl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &entry));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // The two flags pass the entry on to files and to subfolders made inside the directory.
  EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(allowed->Mask, 0xC0010000u);  // GENERIC_READ | GENERIC_WRITE | DELETE
  // The SID is stored in place from SidStart onwards, so the address of that field serves as the
  // SID pointer.
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone));
  FreeSid(everyone);
  ReleaseSharedAccess(access);
}

TEST(Win32PlatformTest, SharedDirectoryIsCreatedAndItsChildWithout) {
  TemporaryFolder folder;
  SharedAccess* access = PrepareSharedAccess();
  ASSERT_NE(access, nullptr);
  const std::string shared = folder.Path() + "A";
  EXPECT_TRUE(CreateDirectory(shared, access));
  // The descriptor is needed only while the directory is being created. Releasing it here makes
  // the child's creation independent of it.
  ReleaseSharedAccess(access);
  EXPECT_TRUE(CreateDirectory(shared + "\\B", nullptr));
  EXPECT_TRUE(DirectoryExists(shared + "\\B"));
}

// False covers both an existing directory and a missing parent, so a caller that accepts an
// existing one has to ask DirectoryExists. Parents are not created along the way.
TEST(Win32PlatformTest, CreatingADirectoryFailsWhereItCannotBeMade) {
  TemporaryFolder folder;
  const std::string made = folder.Path() + "made";
  EXPECT_TRUE(CreateDirectory(made, nullptr));
  EXPECT_FALSE(CreateDirectory(made, nullptr)) << "exists already";
  EXPECT_FALSE(CreateDirectory(folder.Path() + "missing\\child", nullptr)) << "no parent";
}

// The names FindFirstFileA and FindNextFileA give for pattern, in their order.
std::vector<std::string> DirectoryOrder(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already delivered an entry, so it is stored before the next is asked for.
  // The "." and ".." entries, folders and hidden files are included; the caller filters.
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

TEST(Win32PlatformTest, ListFilesKeepsPlainFilesWithTheExtensionInTheDirectorysOrder) {
  TemporaryFolder folder;
  // Names a sort would put in another order than many a file system does.
  const std::vector<std::string> patches = {"b.patch", "A.PATCH", "c.Patch", "_x.patch", "Z.patch", "~.patch"};
  for (const std::string& name : patches) WriteFile(folder.Path() + name);
  WriteFile(folder.Path() + "hidden.patch", FILE_ATTRIBUTE_HIDDEN);
  WriteFile(folder.Path() + "system.patch", FILE_ATTRIBUTE_SYSTEM);
  WriteFile(folder.Path() + "notes.txt");
  // This extension begins with ".patch", so a prefix comparison would wrongly let the file in.
  WriteFile(folder.Path() + "long.patchwork");
  ::CreateDirectoryA((folder.Path() + "folder.patch").c_str(), nullptr);

  // The expected order is read from the disk, since it depends on the file system. Only names from
  // the patches list are kept, which drops the hidden, system and folder entries.
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(folder.Path() + "*"))
    if (std::find(patches.begin(), patches.end(), name) != patches.end()) expected.push_back(name);
  // Guards the comparison below: names missing from the directory listing would otherwise shorten
  // the expected list unnoticed.
  ASSERT_EQ(expected.size(), patches.size());
  EXPECT_EQ(ListFiles(folder.Path(), ".patch"), expected);
  EXPECT_TRUE(ListFiles(folder.Path() + "missing\\", ".patch").empty());
}

}  // namespace
}  // namespace ambrelt::platform
