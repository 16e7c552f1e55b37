// The platform seam on Windows: the real user-interface, shell-folder,
// security and file-system calls.
#include "platform/Platform.h"

#include <windows.h>
#include <shlobj.h>
// windows.h maps CreateDirectory to CreateDirectoryA; the seam's own name is meant here.
#undef CreateDirectory

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/WholeFile.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/SharedAccess.h"

namespace ambrelt::platform {

namespace {

HMENU AsMenu(MenuHandle menu) { return static_cast<HMENU>(menu); }

// InsertMenuA's position for "after the last item".
constexpr UINT kAppendPosition = static_cast<UINT>(-1);

// A directory-listing entry with this attribute names the volume, not a file.
// windows.h has no name for it; the bit is the one FAT uses.
constexpr DWORD kVolumeLabelAttribute = 0x00000008;
constexpr DWORD kSkippedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | kVolumeLabelAttribute | FILE_ATTRIBUTE_DIRECTORY;

// The Everyone entry of a directory shared by all users.
constexpr DWORD kSharedAccessMask = GENERIC_READ | GENERIC_WRITE | DELETE;  // 0xC0010000
// Room for the list's header and its one entry beside the identifier.
constexpr DWORD kAclOverhead = 20;

// Windows builds before NT set the high bit of GetVersion's result.
constexpr DWORD kNotNtFamilyBit = 0x80000000;

// SHGetFolderPathA as "SHFolder.dll" exports it.
using GetFolderPathFn = HRESULT(WINAPI*)(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
constexpr char kShellFolderLibrary[] = "SHFolder.dll";

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  const size_t start = text.size() - suffix.size();
  return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text.c_str() + start, static_cast<int>(suffix.size()),
                        suffix.c_str(), static_cast<int>(suffix.size())) == CSTR_EQUAL;
}

// Loads the shell-folder library from the system directory only: a bare name
// would also search the host's program directory, which users can write to.
HMODULE LoadShellFolderLibrary() {
  char system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) return nullptr;
  std::string path(system, length);
  if (path.back() != kPathSeparator) path += kPathSeparator;
  return LoadLibraryA((path + kShellFolderLibrary).c_str());
}

}  // namespace

void SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, const void* lParam) {
  SendMessageA(static_cast<HWND>(window), message, wParam, reinterpret_cast<LPARAM>(lParam));
}

MenuHandle CreateMenu() { return ::CreateMenu(); }

bool AppendMenuItem(MenuHandle menu, uint32_t commandId, const char* caption, bool grayed) {
  const UINT flags = MF_BYPOSITION | MF_STRING | (grayed ? MF_GRAYED : MF_ENABLED);
  return InsertMenuA(AsMenu(menu), kAppendPosition, flags, commandId, caption) != FALSE;
}

bool AppendPopup(MenuHandle menu, MenuHandle popup) {
  return InsertMenuA(AsMenu(menu), kAppendPosition, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                     nullptr) != FALSE;
}

void SetMenuItemChecked(MenuHandle menu, uint32_t commandId, bool checked) {
  CheckMenuItem(AsMenu(menu), commandId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void SetMenuItemEnabled(MenuHandle menu, uint32_t commandId, bool enabled) {
  EnableMenuItem(AsMenu(menu), commandId, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void DestroyMenu(MenuHandle menu) { ::DestroyMenu(AsMenu(menu)); }

std::string HostExecutablePath() { return ModuleFilePath(nullptr); }

std::string SpecialFolderPath(SpecialFolder folder) {
  HMODULE library = LoadShellFolderLibrary();
  if (!library) return {};
  std::string result;
  const auto getFolderPath =
      reinterpret_cast<GetFolderPathFn>(reinterpret_cast<void*>(GetProcAddress(library, "SHGetFolderPathA")));
  if (getFolderPath) {
    char path[MAX_PATH + 1] = {};
    const int csidl = folder == SpecialFolder::kPerUserData ? CSIDL_APPDATA : CSIDL_COMMON_APPDATA;
    // The text up to the first zero byte; the last byte stays zero whatever the call wrote.
    if (getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) >= 0) result.assign(path, strnlen(path, MAX_PATH));
  }
  FreeLibrary(library);
  return result;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One access-allowed entry for Everyone (world authority, sub-authority 0),
// inherited by files and folders below, as the discretionary list of a
// revision-1 descriptor; handles are not inheritable.
SharedAccess* PrepareSharedAccess() {
  if (GetVersion() & kNotNtFamilyBit) return nullptr;
  auto access = std::make_unique<SharedAccess>();
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &access->Everyone)) return nullptr;
  const DWORD aclSize = GetLengthSid(access->Everyone) + kAclOverhead;
  access->Acl = std::make_unique<BYTE[]>(aclSize);
  auto* acl = reinterpret_cast<PACL>(access->Acl.get());
  void* entry = nullptr;
  const bool built = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                     AddAccessAllowedAce(acl, ACL_REVISION, kSharedAccessMask, access->Everyone) &&
                     GetAce(acl, 0, &entry);
  if (built) {
    auto& flags = static_cast<ACE_HEADER*>(entry)->AceFlags;
    flags = static_cast<BYTE>((flags | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) & ~NO_PROPAGATE_INHERIT_ACE);
  }
  if (!built || !InitializeSecurityDescriptor(&access->Descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access->Descriptor, TRUE, acl, FALSE)) {
    ReleaseSharedAccess(access.release());
    return nullptr;
  }
  access->Attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &access->Descriptor, FALSE};
  return access.release();
}

void ReleaseSharedAccess(SharedAccess* access) {
  if (!access) return;
  if (access->Everyone) FreeSid(access->Everyone);
  delete access;
}

bool CreateDirectory(const std::string& path, const SharedAccess* access) {
  SECURITY_ATTRIBUTES* attributes = access ? const_cast<SECURITY_ATTRIBUTES*>(&access->Attributes) : nullptr;
  return CreateDirectoryA(path.c_str(), attributes) != FALSE;
}

std::vector<std::string> ListFiles(const std::string& directory, const std::string& extension) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (!pattern.empty() && pattern.back() != kPathSeparator) pattern += kPathSeparator;
  pattern += "*" + extension;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The wildcard also matches 8.3 short names: the long name must end in the extension itself.
    if (!(found.dwFileAttributes & kSkippedAttributes) && EndsWithNoCase(found.cFileName, extension))
      names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // Taken in the directory's own order, which Windows keeps stable (NTFS by
  // name, FAT by creation), as a viewer's user expects.
  return names;
}

std::optional<std::string> ReadFileBytes(const std::string& path) { return ReadWholeFile(path); }

}  // namespace ambrelt::platform
