// The host window and menus over the stand-in the plug-in shares with the host.
#include "host/os/HostSystem.h"

#include "platform/posix/StandIn.h"

namespace ambrelt::host {

void* CreateHostWindow(MessageReceiver receiver, void* context) { return StandInCreateWindow(receiver, context); }

void DestroyHostWindow(void* window) { StandInDestroyWindow(static_cast<StandInWindow*>(window)); }

void* CreateHostMenu() { return StandInCreateMenu(); }

void DestroyHostMenu(void* menu) { StandInDestroyMenu(static_cast<StandInMenu*>(menu)); }

std::optional<MenuItemState> FindPopupItem(void* hostMenu, uint32_t commandId) {
  auto* menu = static_cast<StandInMenu*>(hostMenu);
  std::optional<MenuItemState> found;
  const int32_t count = StandInGetMenuItemCount(menu);
  for (int32_t position = 0; position < count; ++position) {
    StandInMenuItem entry{};
    if (!StandInGetMenuItem(menu, position, &entry) || !entry.Popup) continue;
    const int32_t items = StandInGetMenuItemCount(entry.Popup);
    for (int32_t index = 0; index < items; ++index) {
      StandInMenuItem item{};
      if (!StandInGetMenuItem(entry.Popup, index, &item) || item.Popup || item.CommandId != commandId) continue;
      // The search goes on after a match, so if two popups hold the same command, the later one's
      // state is returned. The first value is true when the grayed bit is clear.
      found = MenuItemState{(item.Flags & kStandInMfGrayed) == 0, (item.Flags & kStandInMfChecked) != 0};
    }
  }
  return found;
}

void SetProgramPath(const std::string& path) { StandInSetProgramPath(path.c_str()); }

}  // namespace ambrelt::host
