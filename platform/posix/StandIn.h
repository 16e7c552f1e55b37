// The stand-in for the Windows user-interface services on POSIX: windows that
// receive sent messages, menus with items, ids, check and grey states, and the
// host's program path. One small shared library that the plug-in and the
// substitute host both link, so that both agree on what a handle means.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#else
#define STANDIN_API extern "C"
#endif

// Menu flags with the values Windows gives them.
constexpr uint32_t kStandInMfByCommand = 0x0000;
constexpr uint32_t kStandInMfEnabled = 0x0000;
constexpr uint32_t kStandInMfUnchecked = 0x0000;
constexpr uint32_t kStandInMfGrayed = 0x0001;
constexpr uint32_t kStandInMfChecked = 0x0008;
constexpr uint32_t kStandInMfPopup = 0x0010;
constexpr uint32_t kStandInMfByPosition = 0x0400;

struct StandInWindow;
struct StandInMenu;

// A window is its message procedure and a context pointer for it.
using StandInWindowProc = intptr_t (*)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);

STANDIN_API StandInWindow* StandInCreateWindow(StandInWindowProc proc, void* context);
STANDIN_API void StandInDestroyWindow(StandInWindow* window);
// Calls the window's procedure synchronously; 0 for a null or destroyed window.
STANDIN_API intptr_t StandInSendMessage(StandInWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

STANDIN_API StandInMenu* StandInCreateMenu();
// position -1, or any position past the end, appends (as Windows does). With
// kStandInMfPopup, idOrPopup is the pop-up menu's handle. Returns 1 on
// success, 0 on failure (unknown menu or pop-up).
STANDIN_API int32_t StandInInsertMenu(StandInMenu* menu, int32_t position, uint32_t flags, uintptr_t idOrPopup,
                                      const char* caption);
// Both return the item's previous state (kStandInMfChecked or kStandInMfGrayed bit), or -1 when
// no item has that command id.
STANDIN_API int32_t StandInCheckMenuItem(StandInMenu* menu, uint32_t commandId, uint32_t flags);
STANDIN_API int32_t StandInEnableMenuItem(StandInMenu* menu, uint32_t commandId, uint32_t flags);
// Destroys the menu and the pop-ups it holds. Returns 1 on success.
STANDIN_API int32_t StandInDestroyMenu(StandInMenu* menu);

// Reading a menu back, as a host or a test does.
constexpr size_t kStandInCaptionSize = 64;
struct StandInMenuItem {
  uint32_t CommandId;       // 0 for a pop-up entry
  uint32_t Flags;           // kStandInMfGrayed, kStandInMfChecked, kStandInMfPopup bits
  StandInMenu* Popup;       // the pop-up of a pop-up entry, else null
  char Caption[kStandInCaptionSize];  // empty when the item has none
};
// -1 for an unknown (or destroyed) menu.
STANDIN_API int32_t StandInGetMenuItemCount(StandInMenu* menu);
STANDIN_API int32_t StandInGetMenuItem(StandInMenu* menu, int32_t position, StandInMenuItem* item);

// The path the plug-in sees as the host's executable. Until a host sets one it
// is the running process's own executable. A null or empty path restores that.
STANDIN_API void StandInSetProgramPath(const char* path);
// Copies the path (NUL-terminated) into buffer; returns its length, or the
// size it needs when buffer is too small.
STANDIN_API size_t StandInGetProgramPath(char* buffer, size_t size);
