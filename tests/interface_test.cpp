// The built plug-in against the numbers a viewer uses (support/ViewerNumbers.h),
// not the interface header's, and called with the viewer's calling convention
// written out there: what it sends to a window that compares raw values, the registration record's bytes as a viewer reads them (7 on a
// 32-bit build), the callback that record names, and the menu item's id.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "interface/HostInterface.h"
#include "platform/posix/StandIn.h"
#include "support/RecordingWindow.h"
#include "support/SampleChannel.h"
#include "support/TempDir.h"
#include "support/ViewerNumbers.h"

namespace ambrelt {
namespace {

namespace viewer = testing::viewer;

// The built library, loaded from a program directory that holds a patch file
// for the sample channel, and given a window.
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("program/channel.patch", testing::kSatelliteAc3PatchFile);
    // "UserMode.ini" is looked for while the library loads: the program path comes first.
    StandInSetProgramPath((dir_.Path() + "program/viewer.exe").c_str());
    library_ = dlopen(AMBRELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    setAppHandle_ = Export<viewer::SetAppHandleFn>("SetAppHandle");
    setMenuHandle_ = Export<viewer::SetMenuHandleFn>("SetMenuHandle");
    menuItemClick_ = Export<viewer::MenuItemClickFn>("MenuItemClick");
    eventMsg_ = Export<viewer::EventMsgFn>("EventMsg");
    ASSERT_TRUE(setAppHandle_ && setMenuHandle_ && menuItemClick_ && eventMsg_);
    setAppHandle_(window_.Handle(), 0);
  }
  void TearDown() override {
    if (library_) {
      eventMsg_(viewer::kEventCleanUp, nullptr);
      dlclose(library_);
    }
    StandInSetProgramPath(nullptr);
  }

  template <typename Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }

  void TuneSampleChannel() {
    TChannelRecord tuned = testing::SatelliteChannel();
    EXPECT_EQ(eventMsg_(viewer::kEventTuned, &tuned), 0);
  }

  testing::TempDir dir_;
  testing::RecordingWindow window_;
  void* library_ = nullptr;
  viewer::SetAppHandleFn setAppHandle_ = nullptr;
  viewer::SetMenuHandleFn setMenuHandle_ = nullptr;
  viewer::MenuItemClickFn menuItemClick_ = nullptr;
  viewer::EventMsgFn eventMsg_ = nullptr;
};

TEST_F(InterfaceTest, RegistrationMessagesCarryTheViewersNumbersAndRecord) {
  TuneSampleChannel();
  ASSERT_EQ(window_.Raw.size(), 1u);
  // While the PID is registered.
  viewer::ExpectCallbackRelabels(window_.Raw[0]);
  eventMsg_(viewer::kEventStop, nullptr);
  viewer::ExpectRegistrations(window_.Raw, {viewer::kAddRequest, viewer::kRemoveRequest},
                              testing::kSatelliteAc3PatchPid);
}

TEST_F(InterfaceTest, CleanUpStopsEveryPidAndRemovesThePopup) {
  StandInMenu* host = StandInCreateMenu();
  EXPECT_EQ(setMenuHandle_(host), 1);
  StandInMenuItem entry{};
  ASSERT_TRUE(StandInGetMenuItem(host, 0, &entry));
  ASSERT_GE(StandInGetMenuItemCount(entry.Popup), 1);
  TuneSampleChannel();
  EXPECT_EQ(eventMsg_(viewer::kEventCleanUp, nullptr), 0);
  viewer::ExpectRegistrations(window_.Raw, {viewer::kAddRequest, viewer::kRemoveRequest},
                              testing::kSatelliteAc3PatchPid);
  EXPECT_EQ(StandInGetMenuItemCount(entry.Popup), -1);  // the pop-up is destroyed
  // Nothing is left to stop: a second clean-up sends nothing.
  EXPECT_EQ(eventMsg_(viewer::kEventCleanUp, nullptr), 0);
  EXPECT_EQ(window_.Raw.size(), 2u);
  StandInDestroyMenu(host);
}

TEST_F(InterfaceTest, MenuItemAnswersTheViewersCommandId) {
  StandInMenu* host = StandInCreateMenu();
  EXPECT_EQ(setMenuHandle_(host), 1);
  StandInMenuItem entry{};
  ASSERT_TRUE(StandInGetMenuItem(host, 0, &entry));
  StandInMenuItem item{};
  ASSERT_TRUE(StandInGetMenuItem(entry.Popup, 0, &item));
  EXPECT_EQ(item.CommandId, viewer::kMenuCommand);

  const auto checked = [&] {
    StandInMenuItem now{};
    return StandInGetMenuItem(entry.Popup, 0, &now) && (now.Flags & kStandInMfChecked);
  };
  TuneSampleChannel();
  EXPECT_TRUE(checked());
  // Another id leaves patching on; the item's own switches it off.
  menuItemClick_(static_cast<int32_t>(viewer::kMenuCommand + 1));
  EXPECT_TRUE(checked());
  menuItemClick_(static_cast<int32_t>(viewer::kMenuCommand));
  EXPECT_FALSE(checked());
  StandInDestroyMenu(host);
}

}  // namespace
}  // namespace ambrelt
