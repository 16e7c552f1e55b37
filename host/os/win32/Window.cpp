// The host window and menus: a message-only window and real Windows menus,
// the same kinds of handle a viewer hands the plug-in.
#include "host/os/HostSystem.h"

#include <windows.h>

namespace ambrelt::host {

namespace {

constexpr char kWindowClass[] = "AmbreltHostWindow";

struct Receiver {
  MessageReceiver Function;
  void* Context;
};

// Messages of the private ranges go to the host's receiver; the system's own
// (creation, destruction) get their default handling.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const auto* receiver = reinterpret_cast<const Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (receiver && message >= WM_USER)
    return receiver->Function(receiver->Context, message, wParam, static_cast<intptr_t>(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

void* CreateHostWindow(MessageReceiver receiver, void* context) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!RegisterWindowClass(instance)) return nullptr;
  auto* state = new Receiver{receiver, context};
  HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, state);
  if (!window) delete state;
  return window;
}

void DestroyHostWindow(void* window) {
  HWND handle = static_cast<HWND>(window);
  auto* state = reinterpret_cast<Receiver*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
  DestroyWindow(handle);
  delete state;
}

void* CreateHostMenu() { return CreateMenu(); }

void DestroyHostMenu(void* menu) { DestroyMenu(static_cast<HMENU>(menu)); }

// Pop-ups are found with GetSubMenu: the plug-in's has no caption of its own,
// and some systems read such an entry back as a separator.
std::optional<MenuItemState> FindPopupItem(void* hostMenu, uint32_t commandId) {
  HMENU menu = static_cast<HMENU>(hostMenu);
  std::optional<MenuItemState> found;
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    HMENU popup = GetSubMenu(menu, position);
    if (!popup) continue;
    const int items = GetMenuItemCount(popup);
    for (int index = 0; index < items; ++index) {
      if (GetSubMenu(popup, index) || GetMenuItemID(popup, index) != commandId) continue;
      const UINT state = GetMenuState(popup, static_cast<UINT>(index), MF_BYPOSITION);
      found = MenuItemState{(state & (MF_GRAYED | MF_DISABLED)) == 0, (state & MF_CHECKED) != 0};
    }
  }
  return found;
}

}  // namespace ambrelt::host
