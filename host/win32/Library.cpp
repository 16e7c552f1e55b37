// Loading the plug-in library with LoadLibrary, as a viewer does.
#include "host/HostSystem.h"

#include <windows.h>

#include "host/win32/SystemError.h"

namespace ambrelt::host {

// Wraps the Windows loader behind an opaque handle, which is just the HMODULE cast to
// LibraryHandle and cast back for lookup and release.
LibraryHandle* OpenLibrary(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  // The code is fetched right after the failure because a later API call may overwrite it; on
  // success error stays untouched.
  if (!library) error = SystemErrorText(GetLastError());
  return reinterpret_cast<LibraryHandle*>(library);
}

void* FindExport(LibraryHandle* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle* library) {
  if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

const char* DefaultPluginFileName() { return "Ambrelt.dll"; }

}  // namespace ambrelt::host
