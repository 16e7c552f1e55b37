// The plug-in's pop-up in the host menu: one item that shows whether a patch
// is in force (enabled or greyed) and whether patching is on (checked).
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace ambrelt {

constexpr uint32_t kMenuCommandId = 59947;  // 0xEA2B
constexpr char kMenuCaption[] = "Ambrelt";

struct MenuInstall {
  platform::MenuHandle Popup;  // the new pop-up, owned by the plug-in
  bool Appended;               // success value of appending it to the host menu
};

// Creates the pop-up with its greyed item and appends it to the host menu.
MenuInstall InstallPluginMenu(platform::MenuHandle hostMenu);

// Checked exactly when active and patchingEnabled; enabled when active.
// Does nothing without a pop-up.
void UpdateMenuState(platform::MenuHandle pluginMenu, bool active, bool patchingEnabled);

}  // namespace ambrelt
