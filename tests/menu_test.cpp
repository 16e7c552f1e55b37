// The plug-in's menu item as the host reads it back from its menu.
#include "menu/PluginMenu.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/PluginState.h"
#include "support/RecordingWindow.h"

namespace ambrelt {
namespace {

using testing::RecordingWindow;

struct ItemLook {
  bool enabled;
  bool checked;
  bool operator==(const ItemLook&) const = default;
};
constexpr ItemLook kGreyed{false, false};
constexpr ItemLook kOn{true, true};
constexpr ItemLook kOff{true, false};

std::ostream& operator<<(std::ostream& out, const ItemLook& look) {
  return out << (look.enabled ? "enabled" : "greyed") << (look.checked ? ", checked" : "");
}

TChannelRecord Channel(uint16_t sid) {
  TChannelRecord record{};
  record.TunerType = kDvbT;
  record.Frequency = 506000;
  record.SID = sid;
  record.VPID = 110;
  return record;
}

// A host with a window and a menu of its own, and a plug-in holding one patch.
struct Host {
  RecordingWindow window;
  StandInMenu* menu = StandInCreateMenu();
  PluginState plugin;

  Host() {
    StandInInsertMenu(menu, -1, kStandInMfByPosition, 100, "File");
    AttachWindow(plugin, window.Handle());
    TChannelRecord entry = Channel(1);
    entry.PatchFlags = kPatchAspect16x9;
    plugin.PatchList = {entry};
  }
  ~Host() { StandInDestroyMenu(menu); }

  void Tune(uint16_t sid) {
    TChannelRecord record = Channel(sid);
    HandleEvent(plugin, kEventTuned, &record);
  }

  // The plug-in's item, found through the pop-up at the given position of the host menu.
  ItemLook Item(int32_t position) const {
    StandInMenuItem entry{};
    EXPECT_TRUE(StandInGetMenuItem(menu, position, &entry));
    EXPECT_TRUE(entry.Flags & kStandInMfPopup);
    StandInMenuItem item{};
    EXPECT_TRUE(StandInGetMenuItem(entry.Popup, 0, &item));
    EXPECT_EQ(item.CommandId, kMenuCommandId);
    EXPECT_EQ(std::string(item.Caption), "Ambrelt");
    return ItemLook{!(item.Flags & kStandInMfGrayed), (item.Flags & kStandInMfChecked) != 0};
  }
  ItemLook Item() const { return Item(StandInGetMenuItemCount(menu) - 1); }
};

TEST(MenuTest, SetMenuHandleAppendsAGreyedItem) {
  Host host;
  EXPECT_TRUE(AttachMenu(host.plugin, host.menu));
  EXPECT_EQ(StandInGetMenuItemCount(host.menu), 2);
  EXPECT_EQ(host.Item(), kGreyed);
  StandInMenuItem entry{};
  StandInGetMenuItem(host.menu, 1, &entry);
  EXPECT_EQ(entry.Popup, host.plugin.PluginMenu);
  EXPECT_EQ(entry.Caption[0], '\0');  // the pop-up entry has no caption of its own
  EXPECT_EQ(StandInGetMenuItemCount(entry.Popup), 1);
}

TEST(MenuTest, ItemFollowsSelectionClicksAndResets) {
  Host host;
  AttachMenu(host.plugin, host.menu);

  ClickMenuItem(host.plugin, kMenuCommandId);  // nothing is in force yet
  EXPECT_EQ(host.Item(), kGreyed);
  EXPECT_TRUE(PatchingEnabled(host.plugin.Packets));

  host.Tune(1);
  EXPECT_EQ(host.Item(), kOn);
  ClickMenuItem(host.plugin, kMenuCommandId + 1);  // another item's command
  EXPECT_EQ(host.Item(), kOn);
  ClickMenuItem(host.plugin, kMenuCommandId);
  EXPECT_EQ(host.Item(), kOff);
  EXPECT_FALSE(PatchingEnabled(host.plugin.Packets));
  ClickMenuItem(host.plugin, kMenuCommandId);
  EXPECT_EQ(host.Item(), kOn);
  EXPECT_TRUE(PatchingEnabled(host.plugin.Packets));

  ClickMenuItem(host.plugin, kMenuCommandId);
  host.Tune(2);  // a channel without patch: the reset greys, the selection changes nothing
  EXPECT_EQ(host.Item(), kGreyed);
  EXPECT_TRUE(PatchingEnabled(host.plugin.Packets));

  host.Tune(1);
  EXPECT_EQ(host.Item(), kOn);
  HandleEvent(host.plugin, kEventStop, nullptr);
  EXPECT_EQ(host.Item(), kGreyed);
}

TEST(MenuTest, ResetWithoutPidsLeavesTheItemAlone) {
  Host host;
  AttachMenu(host.plugin, host.menu);
  host.Tune(1);
  ClickMenuItem(host.plugin, kMenuCommandId);
  // The reload forgets the PIDs without a message: the item keeps its look,
  // and with no active entry a click does nothing.
  AttachWindow(host.plugin, host.window.Handle());
  EXPECT_EQ(host.Item(), kOff);
  ClickMenuItem(host.plugin, kMenuCommandId);
  EXPECT_EQ(host.Item(), kOff);
  HandleEvent(host.plugin, kEventStop, nullptr);
  EXPECT_EQ(host.Item(), kOff);
}

TEST(MenuTest, SecondSetMenuHandleAppendsASecondPopup) {
  Host host;
  AttachMenu(host.plugin, host.menu);
  void* first = host.plugin.PluginMenu;
  EXPECT_TRUE(AttachMenu(host.plugin, host.menu));
  EXPECT_NE(host.plugin.PluginMenu, first);
  EXPECT_EQ(StandInGetMenuItemCount(host.menu), 3);
  host.Tune(1);
  EXPECT_EQ(host.Item(2), kOn);
  EXPECT_EQ(host.Item(1), kGreyed);  // the first pop-up stays as it was
}

TEST(MenuTest, SetMenuHandleReportsTheAppendToTheHostMenu) {
  PluginState plugin;
  StandInMenu* gone = StandInCreateMenu();
  StandInDestroyMenu(gone);
  EXPECT_FALSE(AttachMenu(plugin, gone));  // the pop-up itself was built
  EXPECT_EQ(StandInGetMenuItemCount(static_cast<StandInMenu*>(plugin.PluginMenu)), 1);
  StandInDestroyMenu(static_cast<StandInMenu*>(plugin.PluginMenu));
}

TEST(MenuTest, UpdateShowsWhatItIsGiven) {
  StandInMenu* menu = StandInCreateMenu();
  StandInInsertMenu(menu, -1, kStandInMfByPosition | kStandInMfGrayed, kMenuCommandId, kMenuCaption);
  UpdateMenuState(menu, true, false);
  StandInMenuItem item{};
  StandInGetMenuItem(menu, 0, &item);
  EXPECT_EQ(item.Flags & (kStandInMfGrayed | kStandInMfChecked), 0u);
  StandInDestroyMenu(menu);
}

}  // namespace
}  // namespace ambrelt
