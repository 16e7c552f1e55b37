// Loading the plug-in library with LoadLibrary, as a viewer does.
#include "host/os/HostSystem.h"

#include <windows.h>

#include "host/os/win32/SystemError.h"

namespace ambrelt::host {

LibraryHandle* OpenLibrary(const std::string& path, std::string& error) {
  // LoadLibrary searches the system's folders for a relative name; the host means the file it names.
  char full[MAX_PATH + 1] = {};
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    error = length == 0 ? SystemErrorText(GetLastError()) : "path too long";
    return nullptr;
  }
  HMODULE library = LoadLibraryA(full);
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
