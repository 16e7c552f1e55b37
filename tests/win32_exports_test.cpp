// The built Ambrelt.dll as a Windows host sees it: loaded with LoadLibrary,
// exactly the eleven names in its export directory, and driven through them
// with a real message-only window and a real host menu.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "interface/HostInterface.h"
#include "support/SampleChannel.h"
#include "support/ViewerNumbers.h"
#include "support/Win32MessageWindow.h"

namespace {

const std::set<std::string> kExports = {"Version",      "Copyright",     "LibTyp",    "PluginName",
                                        "PluginPriority", "SetAppHandle", "SetMenuHandle", "MenuItemClick",
                                        "EventMsg",     "StopGraph",     "PidCallback"};
using ambrelt::kEventStop;
using ambrelt::kEventTuned;
using ambrelt::kMenuCommandId;

// The test program's directory: the DLL is copied there when it is built, and
// with no "UserMode.ini" there it is where the DLL looks for patch files.
std::string ProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of('\\') + 1);
}

std::string LibraryPath() { return ProgramDirectory() + "Ambrelt.dll"; }

// A patch file in the program directory while it lives.
class ProgramPatchFile {
 public:
  explicit ProgramPatchFile(const char* bytes) : path_(ProgramDirectory() + "viewer-numbers.patch") {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ProgramPatchFile() { std::remove(path_.c_str()); }
  ProgramPatchFile(const ProgramPatchFile&) = delete;
  ProgramPatchFile& operator=(const ProgramPatchFile&) = delete;

 private:
  std::string path_;
};

class Win32ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA(LibraryPath().c_str());
    ASSERT_NE(library_, nullptr) << LibraryPath() << " error " << GetLastError();
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }

  template <typename Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }

  HMODULE library_ = nullptr;
};

// The names of the loaded image's export directory, and its count of addresses.
std::pair<std::set<std::string>, DWORD> ExportDirectory(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  std::set<std::string> result;
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) result.insert(reinterpret_cast<const char*>(base + names[i]));
  return {result, directory->NumberOfFunctions};
}

TEST_F(Win32ExportsTest, ExportDirectoryHoldsExactlyTheElevenNames) {
  const auto [names, addresses] = ExportDirectory(library_);
  EXPECT_EQ(names, kExports);
  EXPECT_EQ(addresses, kExports.size());
}

TEST_F(Win32ExportsTest, QueryFunctionsGiveTheirFixedResults) {
  EXPECT_STREQ(Export<decltype(&::Version)>("Version")(), "1.0");
  EXPECT_STREQ(Export<decltype(&::LibTyp)>("LibTyp")(), "Plugin");
  EXPECT_STREQ(Export<decltype(&::PluginName)>("PluginName")(), "Ambrelt");
  EXPECT_GT(strlen(Export<decltype(&::Copyright)>("Copyright")()), 0u);
  EXPECT_EQ(Export<decltype(&::PluginPriority)>("PluginPriority")(), 65534);
}

TEST_F(Win32ExportsTest, HostWindowAndMenuWithoutPatches) {
  ambrelt::testing::MessageWindow window;
  Export<decltype(&::SetAppHandle)>("SetAppHandle")(window.Handle(), 0);

  HMENU host = CreateMenu();
  EXPECT_NE(Export<decltype(&::SetMenuHandle)>("SetMenuHandle")(host), 0);
  HMENU popup = GetSubMenu(host, 0);
  ASSERT_NE(popup, nullptr);
  char caption[16] = {};
  GetMenuStringA(popup, kMenuCommandId, caption, sizeof caption, MF_BYCOMMAND);
  EXPECT_STREQ(caption, "Ambrelt");
  const auto state = [&] { return GetMenuState(popup, kMenuCommandId, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED); };
  EXPECT_EQ(state(), UINT{MF_GRAYED});

  // Nothing is in force: the click, a tune without a record and a stop change nothing.
  Export<decltype(&::MenuItemClick)>("MenuItemClick")(kMenuCommandId);
  const auto eventMsg = Export<decltype(&::EventMsg)>("EventMsg");
  EXPECT_EQ(eventMsg(kEventTuned, nullptr), 0);
  EXPECT_EQ(eventMsg(kEventStop, nullptr), 0);
  EXPECT_EQ(eventMsg(4242, nullptr), 0);
  Export<decltype(&::StopGraph)>("StopGraph")();
  EXPECT_EQ(state(), UINT{MF_GRAYED});
  EXPECT_TRUE(window.Messages.empty());

  std::array<uint8_t, 188> packet{};
  packet[0] = 0x47;
  const auto before = packet;
  Export<decltype(&::PidCallback)>("PidCallback")(packet.data());
  EXPECT_EQ(packet, before);

  // The final clean-up destroys the plug-in's pop-up.
  EXPECT_EQ(eventMsg(0, nullptr), 0);
  EXPECT_FALSE(IsMenu(popup));
  DestroyMenu(host);
}

// The numbers a viewer uses, written out in support/ViewerNumbers.h rather
// than taken from the interface header, against what the DLL sends through
// SendMessageA and puts in a real menu.
TEST_F(Win32ExportsTest, RegistrationAndMenuItemUseTheViewersNumbers) {
  namespace viewer = ambrelt::testing::viewer;
  const ProgramPatchFile patchFile(ambrelt::testing::kSatelliteAc3PatchFile);
  ambrelt::testing::MessageWindow window;
  // Without a window nothing can be received (under wine, a desktop that did
  // not start in time leaves none).
  ASSERT_NE(window.Handle(), nullptr) << "no message-only window, error " << GetLastError();
  Export<decltype(&::SetAppHandle)>("SetAppHandle")(window.Handle(), 0);
  HMENU host = CreateMenu();
  EXPECT_NE(Export<decltype(&::SetMenuHandle)>("SetMenuHandle")(host), 0);
  HMENU popup = GetSubMenu(host, 0);
  const auto checked = [&] { return (GetMenuState(popup, viewer::kMenuCommand, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  EXPECT_NE(GetMenuState(popup, viewer::kMenuCommand, MF_BYCOMMAND), static_cast<UINT>(-1));

  const auto eventMsg = Export<decltype(&::EventMsg)>("EventMsg");
  ambrelt::TChannelRecord tuned = ambrelt::testing::SatelliteChannel();
  EXPECT_EQ(eventMsg(viewer::kEventTuned, &tuned), 0);
  ASSERT_EQ(window.Raw.size(), 1u);
  viewer::ExpectCallbackRelabels(window.Raw[0]);
  EXPECT_TRUE(checked());
  Export<decltype(&::MenuItemClick)>("MenuItemClick")(static_cast<int32_t>(viewer::kMenuCommand));
  EXPECT_FALSE(checked());

  EXPECT_EQ(eventMsg(viewer::kEventStop, nullptr), 0);
  viewer::ExpectRegistrations(window.Raw, {viewer::kAddRequest, viewer::kRemoveRequest},
                              ambrelt::testing::kSatelliteAc3PatchPid);
  EXPECT_EQ(eventMsg(viewer::kEventCleanUp, nullptr), 0);
  DestroyMenu(host);
}

}  // namespace
