// The plug-in's pop-up in the host menu: one item that shows whether a patch
// is in force (enabled or greyed) and whether patching is on (checked).
#pragma once

#include "interface/HostInterface.h"
#include "platform/Platform.h"

namespace ambrelt {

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
