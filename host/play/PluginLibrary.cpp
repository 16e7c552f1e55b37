// Loading the plug-in and resolving every one of its exports up front.
#include "host/play/PluginLibrary.h"

#include "host/os/HostError.h"

namespace ambrelt::host {

namespace {

// Closes the library itself before throwing: it runs inside the PluginLibrary constructor, and a
// constructor that throws never gets its destructor called.
template <typename Function>
void Resolve(LibraryHandle* library, const std::string& path, const char* name, Function& function) {
  void* address = FindExport(library, name);
  if (!address) {
    CloseLibrary(library);
    throw HostError("plug-in " + path + " lacks the export " + name);
  }
  // The type comes from the field passed in, so a name paired with the wrong field would go
  // unnoticed until the call.
  function = reinterpret_cast<Function>(address);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  if (!FileExists(path)) throw HostError("plug-in " + path + " not found");
  std::string reason;
  library_ = OpenLibrary(path, reason);
  if (!library_) throw HostError("cannot load plug-in " + path + ": " + reason);
  // The first export missing in this order is the one the error names. A new field in
  // PluginExports needs its line here, or it stays null.
  Resolve(library_, path, "Version", exports_.Version);
  Resolve(library_, path, "Copyright", exports_.Copyright);
  Resolve(library_, path, "LibTyp", exports_.LibTyp);
  Resolve(library_, path, "PluginName", exports_.PluginName);
  Resolve(library_, path, "PluginPriority", exports_.PluginPriority);
  Resolve(library_, path, "SetAppHandle", exports_.SetAppHandle);
  Resolve(library_, path, "SetMenuHandle", exports_.SetMenuHandle);
  Resolve(library_, path, "MenuItemClick", exports_.MenuItemClick);
  Resolve(library_, path, "EventMsg", exports_.EventMsg);
  Resolve(library_, path, "StopGraph", exports_.StopGraph);
  Resolve(library_, path, "PidCallback", exports_.PidCallback);
}

// Pointers from Exports() die here, so RunPlugin declares the library before the session, whose
// destructor may still call EventMsg.
PluginLibrary::~PluginLibrary() { CloseLibrary(library_); }

}  // namespace ambrelt::host
