// The plug-in as the host sees it: a library loaded by path and its exports.
#pragma once

#include <cstdint>
#include <string>

#include "host/os/HostSystem.h"
#include "interface/HostInterface.h"

namespace ambrelt::host {

// The plug-in's exports, resolved by name; their types are the contract's own.
struct PluginExports {
  decltype(&::Version) Version;
  decltype(&::Copyright) Copyright;
  decltype(&::LibTyp) LibTyp;
  decltype(&::PluginName) PluginName;
  decltype(&::PluginPriority) PluginPriority;
  decltype(&::SetAppHandle) SetAppHandle;
  decltype(&::SetMenuHandle) SetMenuHandle;
  decltype(&::MenuItemClick) MenuItemClick;
  decltype(&::EventMsg) EventMsg;
  decltype(&::StopGraph) StopGraph;
  decltype(&::PidCallback) PidCallback;
};

// The loaded library; unloads it when destroyed.
class PluginLibrary {
 public:
  // Throws HostError when the library is missing, cannot be loaded, or lacks an export.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const PluginExports& Exports() const { return exports_; }

 private:
  LibraryHandle* library_;
  PluginExports exports_{};
};

}  // namespace ambrelt::host
