// Loading the plug-in library with dlopen.
#include "host/os/HostSystem.h"

#include <dlfcn.h>

namespace ambrelt::host {

LibraryHandle* OpenLibrary(const std::string& path, std::string& error) {
  // dlopen searches the library path for a bare name; the host means the file it names.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_LOCAL: the plug-in's own symbols stay its own, as with a viewer.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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
