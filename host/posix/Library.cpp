// Loading the plug-in library with dlopen.
#include "host/HostSystem.h"

#include <dlfcn.h>

namespace ambrelt::host {

LibraryHandle* OpenLibrary(const std::string& path, std::string& error) {
  // RTLD_LOCAL: the plug-in's own symbols stay its own, as with a viewer.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    error = reason ? reason : "cannot be loaded";
  }
  return static_cast<LibraryHandle*>(library);
}

void* FindExport(LibraryHandle* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(LibraryHandle* library) {
  if (library) dlclose(library);
}

const char* DefaultPluginFileName() { return "Ambrelt.so"; }

}  // namespace ambrelt::host
