// The seam between the plug-in and the operating system. Plug-in logic calls
// only these; win32/ implements them with the real calls, posix/ over the
// stand-in that the plug-in and the substitute host share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ambrelt::platform {

// Opaque handles as the host hands them over (HWND and HMENU on Windows).
using WindowHandle = void*;
using MenuHandle = void*;

// Directory texts end with this separator; on POSIX a backslash inside a
// configured sub-path is a separator too.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// --- Host window -----------------------------------------------------------

// Sends (not posts) a message to the window and returns when the window has
// handled it. The result is not reported: the plug-in never examines it.
void SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, const void* lParam);

// --- Menus -----------------------------------------------------------------

MenuHandle CreateMenu();
// Appends a string item with a command id, enabled or greyed. Returns the success value.
bool AppendMenuItem(MenuHandle menu, uint32_t commandId, const char* caption, bool grayed);
// Appends popup to the end of menu as a pop-up entry with no caption of its own.
bool AppendPopup(MenuHandle menu, MenuHandle popup);
// Both address the item by its command id.
void SetMenuItemChecked(MenuHandle menu, uint32_t commandId, bool checked);
void SetMenuItemEnabled(MenuHandle menu, uint32_t commandId, bool enabled);
void DestroyMenu(MenuHandle menu);

// --- Files and folders -----------------------------------------------------

// Full path of the host process's executable (or the program path the
// substitute host set for the plug-in); empty when it cannot be had.
std::string HostExecutablePath();

enum class SpecialFolder { kPerUserData, kAllUsersData };
// The application-data folder, or empty when the system does not say.
std::string SpecialFolderPath(SpecialFolder folder);

bool FileExists(const std::string& path);       // a regular file, not a directory
bool DirectoryExists(const std::string& path);

// Access for a directory shared by all users (the Everyone entry on Windows).
// Prepare returns null when it cannot be built; the directory is then
// created with the default access. On POSIX it only marks the creation that
// would carry the entry: directories there always get the default access.
struct SharedAccess;
SharedAccess* PrepareSharedAccess();
void ReleaseSharedAccess(SharedAccess* access);
// Creates one directory; access may be null. True when it was created.
bool CreateDirectory(const std::string& path, const SharedAccess* access);

// Names (not paths) of the plain files in directory whose names end in the
// given extension, compared case-insensitively; hidden and system files and
// directories are left out. On Windows in the directory's own order (NTFS
// sorts by name, FAT keeps the order of creation); on POSIX, whose listings
// keep no order, in name order (NameOrder.h).
std::vector<std::string> ListFiles(const std::string& directory, const std::string& extension);

// The bytes of a plain file, read whole; nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace ambrelt::platform
