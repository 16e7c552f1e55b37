// The plug-in as the host sees it: a library loaded by path and its exports.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostSystem.h"
#include "platform/CallingConvention.h"

namespace ambrelt::host {

struct PluginExports {
  const char*(AMBRELT_WINAPI* Version)();
  const char*(AMBRELT_WINAPI* Copyright)();
  const char*(AMBRELT_WINAPI* LibTyp)();
  const char*(AMBRELT_WINAPI* PluginName)();
  int32_t(AMBRELT_WINAPI* PluginPriority)();
  void(AMBRELT_WINAPI* SetAppHandle)(void* window, int32_t ignored);
  int32_t(AMBRELT_WINAPI* SetMenuHandle)(void* hostMenu);
  void(AMBRELT_WINAPI* MenuItemClick)(int32_t commandId);
  int32_t(AMBRELT_WINAPI* EventMsg)(int32_t code, void* data);
  void(AMBRELT_WINAPI* StopGraph)();
  void(AMBRELT_WINAPI* PidCallback)(uint8_t* packet);
};

// Event codes of EventMsg.
constexpr int32_t kEventCleanUp = 0;
constexpr int32_t kEventTuned = 999;
constexpr int32_t kEventStop = 1001;
constexpr int32_t kMenuCommandId = 59947;  // the plug-in's menu item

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
