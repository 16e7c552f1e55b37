// The host's seam to the operating system: loading the plug-in library, the
// host window and menus the plug-in talks to, the program path it sees, and
// the terminal. host/os/posix/ and host/os/win32/ each implement it; the
// files have their own seam (HostFiles.h, FileSystem.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace ambrelt::host {

// --- Plug-in library -------------------------------------------------------

struct LibraryHandle;
// Null on failure, with the system's reason in error.
LibraryHandle* OpenLibrary(const std::string& path, std::string& error);
// Null when the library has no export of that name.
void* FindExport(LibraryHandle* library, const char* name);
void CloseLibrary(LibraryHandle* library);
// The file name of the plug-in built beside the host ("Ambrelt.so", "Ambrelt.dll").
const char* DefaultPluginFileName();

// --- Host window and menus -------------------------------------------------

// Receives every message sent to the host window, synchronously; returns its result.
using MessageReceiver = intptr_t (*)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
void* CreateHostWindow(MessageReceiver receiver, void* context);
void DestroyHostWindow(void* window);

void* CreateHostMenu();
void DestroyHostMenu(void* menu);

struct MenuItemState {
  bool Enabled;
  bool Checked;
};
// The state of the item with this command id in one of the pop-ups of the
// host menu (the last one that has it), or none.
std::optional<MenuItemState> FindPopupItem(void* hostMenu, uint32_t commandId);

// --- Paths -----------------------------------------------------------------

// The full path of the running host program.
std::string OwnExecutablePath();
// Makes the plug-in see path as the host's executable. Must run before the
// plug-in is loaded: it reads its settings beside that path at load.
void SetProgramPath(const std::string& path);
// Whether SetProgramPath takes a directory other than the host's own. Not on
// Windows, where the plug-in asks the system for the host's path.
bool ProgramDirChoosable();
// The directory part of a path, ending with a separator.
std::string DirectoryOf(const std::string& path);
// The last part of a path: the name of the file in its directory.
std::string FileNameOf(const std::string& path);
std::string JoinPath(const std::string& directory, const std::string& name);
// Whether a file or directory exists: the plug-in's own platform functions serve.
using platform::DirectoryExists;
using platform::FileExists;

// --- Process and terminal --------------------------------------------------

// Write errors (a closed pipe, a file-size limit) come back as errors from
// the write instead of ending the process, so that the host can clean up.
void ReportWriteFailuresAsErrors();
bool StandardErrorIsTerminal();
// The number the system knows this process by.
uint64_t OwnProcessId();
// Whether process pid runs now, and when it started in the system's own unit
// (Linux: clock ticks since boot; Windows: FILETIME), 0 where the system does
// not say. A number given to a new process since shows another start.
struct ProcessLife {
  bool Runs = false;
  uint64_t Start = 0;
};
ProcessLife LifeOfProcess(uint64_t pid);

}  // namespace ambrelt::host
