// Building and refreshing the plug-in's menu item.
#include "menu/PluginMenu.h"

namespace ambrelt {

// Builds the pop-up with its one item greyed; later updates find that item by the same command id,
// so the handle returned in Popup is what UpdateMenuState works on.
MenuInstall InstallPluginMenu(platform::MenuHandle hostMenu) {
  platform::MenuHandle popup = platform::CreateMenu();
  platform::AppendMenuItem(popup, kMenuCommandId, kMenuCaption, /*grayed=*/true);
  return MenuInstall{popup, platform::AppendPopup(hostMenu, popup)};
}

void UpdateMenuState(platform::MenuHandle pluginMenu, bool active, bool patchingEnabled) {
  if (!pluginMenu) return;
  platform::SetMenuItemChecked(pluginMenu, kMenuCommandId, active && patchingEnabled);
  platform::SetMenuItemEnabled(pluginMenu, kMenuCommandId, active);
}

}  // namespace ambrelt
