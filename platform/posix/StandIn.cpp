// The stand-in's windows, menus and program path. Handles are keys of tables
// guarded by one mutex: the host may read menus while the plug-in changes them.
#include "platform/posix/StandIn.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Held by value in the registry, so a sender can copy it out and use the copy after the lock is
// released.
struct Window {
  StandInWindowProc Proc;
  void* Context;
};

// An entry is either a command or a pop-up, told apart by kStandInMfPopup in Flags; CommandId
// stays 0 for a pop-up and Popup stays null for a command.
struct Item {
  uint32_t CommandId;
  uint32_t Flags;
  StandInMenu* Popup;
  std::string Caption;
};

// Mutex guards every other member. It is not recursive, so helpers that take a Registry& expect
// the caller to hold it and must not lock again.
struct Registry {
  std::mutex Mutex;
  std::map<StandInWindow*, Window> Windows;
  std::map<StandInMenu*, std::vector<Item>> Menus;
  uintptr_t NextHandle = 0x1000;
  std::string ProgramPath;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Handles are numbers cast to pointers and are never dereferenced, only looked up. Windows and
// menus draw on one counter that only grows, 0x1010 first and then 0x1020, so a destroyed handle
// is not handed out again and simply fails its lookup.
template <typename Handle>
Handle* NewHandle(Registry& registry) {
  registry.NextHandle += 0x10;
  return reinterpret_cast<Handle*>(registry.NextHandle);
}

// Searches this menu's own items, not those inside its pop-ups; the first match wins when ids
// repeat. Without the flag test, id 0 would match a pop-up entry. The pointer holds only while the
// lock is kept and the vector is unchanged.
Item* FindByCommand(std::vector<Item>& items, uint32_t commandId) {
  auto found = std::find_if(items.begin(), items.end(),
                            [&](const Item& item) { return !(item.Flags & kStandInMfPopup) && item.CommandId == commandId; });
  return found == items.end() ? nullptr : &*found;
}

void DestroyLocked(Registry& registry, StandInMenu* menu) {
  auto found = registry.Menus.find(menu);
  if (found == registry.Menus.end()) return;
  // The items are moved out because erasing the entry destroys its vector. Erasing before
  // descending also ends the recursion if a pop-up leads back to this menu: the second lookup
  // finds nothing.
  std::vector<Item> items = std::move(found->second);
  registry.Menus.erase(found);
  for (const Item& item : items)
    if (item.Popup) DestroyLocked(registry, item.Popup);
}

std::string OwnExecutable() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

}  // namespace

StandInWindow* StandInCreateWindow(StandInWindowProc proc, void* context) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  StandInWindow* window = NewHandle<StandInWindow>(registry);
  registry.Windows[window] = Window{proc, context};
  return window;
}

void StandInDestroyWindow(StandInWindow* window) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  registry.Windows.erase(window);
}

intptr_t StandInSendMessage(StandInWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window target{};
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    auto found = registry.Windows.find(window);
    if (found == registry.Windows.end()) return 0;
    target = found->second;
  }
  // Called outside the lock: the procedure may call back into the stand-in.
  return target.Proc ? target.Proc(target.Context, message, wParam, lParam) : 0;
}

StandInMenu* StandInCreateMenu() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  StandInMenu* menu = NewHandle<StandInMenu>(registry);
  // Indexing inserts an empty item list, which is what makes the handle known to later lookups.
  registry.Menus[menu];
  return menu;
}

int32_t StandInInsertMenu(StandInMenu* menu, int32_t position, uint32_t flags, uintptr_t idOrPopup,
                          const char* caption) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Menus.find(menu);
  if (found == registry.Menus.end()) return 0;
  std::vector<Item>& items = found->second;
  // With 3 items, position 1 inserts before the second, while -1, 3 or 7 append. The position is
  // an index whatever kStandInMfByPosition says.
  const bool append = position < 0 || static_cast<size_t>(position) >= items.size();
  Item item{};
  item.Flags = flags & (kStandInMfGrayed | kStandInMfChecked | kStandInMfPopup);
  if (flags & kStandInMfPopup) {
    item.Popup = reinterpret_cast<StandInMenu*>(idOrPopup);
    // Refused before anything is inserted, so a failed call leaves the menu as it was.
    if (!registry.Menus.count(item.Popup)) return 0;
  } else {
    item.CommandId = static_cast<uint32_t>(idOrPopup);
  }
  if (caption) item.Caption = std::string(caption).substr(0, kStandInCaptionSize - 1);
  items.insert(append ? items.end() : items.begin() + position, std::move(item));
  return 1;
}

namespace {

// Returns the bit's old value, not 0 or 1: checking an unchecked item gives 0, and checking it
// again gives 8. An unknown menu gives -1, like an unknown id.
int32_t ChangeItemState(StandInMenu* menu, uint32_t commandId, uint32_t bit, bool set) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Menus.find(menu);
  if (found == registry.Menus.end()) return -1;
  Item* item = FindByCommand(found->second, commandId);
  if (!item) return -1;
  const int32_t previous = static_cast<int32_t>(item->Flags & bit);
  item->Flags = set ? (item->Flags | bit) : (item->Flags & ~bit);
  return previous;
}

}  // namespace

int32_t StandInCheckMenuItem(StandInMenu* menu, uint32_t commandId, uint32_t flags) {
  return ChangeItemState(menu, commandId, kStandInMfChecked, flags & kStandInMfChecked);
}

int32_t StandInEnableMenuItem(StandInMenu* menu, uint32_t commandId, uint32_t flags) {
  return ChangeItemState(menu, commandId, kStandInMfGrayed, flags & kStandInMfGrayed);
}

int32_t StandInDestroyMenu(StandInMenu* menu) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  if (!registry.Menus.count(menu)) return 0;
  DestroyLocked(registry, menu);
  return 1;
}

int32_t StandInGetMenuItemCount(StandInMenu* menu) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Menus.find(menu);
  return found == registry.Menus.end() ? -1 : static_cast<int32_t>(found->second.size());
}

int32_t StandInGetMenuItem(StandInMenu* menu, int32_t position, StandInMenuItem* item) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Menus.find(menu);
  if (found == registry.Menus.end() || position < 0 || static_cast<size_t>(position) >= found->second.size())
    return 0;
  const Item& source = found->second[static_cast<size_t>(position)];
  item->CommandId = source.CommandId;
  item->Flags = source.Flags;
  item->Popup = source.Popup;
  // Insertion already cut the caption to 63 bytes, so it fits here with its terminator.
  std::snprintf(item->Caption, sizeof item->Caption, "%s", source.Caption.c_str());
  return 1;
}

void StandInSetProgramPath(const char* path) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.Mutex);
  registry.ProgramPath = path ? path : "";
}

size_t StandInGetProgramPath(char* buffer, size_t size) {
  std::string path;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    // Copied under the lock so that a concurrent StandInSetProgramPath cannot change the text
    // while it is being measured and copied.
    path = registry.ProgramPath;
  }
  if (path.empty()) path = OwnExecutable();
  // The needed size counts the terminator, so a result of at least size means nothing was written:
  // a 10-byte path returns 11 for a 10-byte buffer, but 10 for an 11-byte one. HostExecutablePath
  // relies on this.
  if (path.size() + 1 > size) return path.size() + 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return path.size();
}
