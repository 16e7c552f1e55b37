// ResetPatching and the control side of the host's calls.
#include "plugin/PluginState.h"

#include <cstring>

#include "channel/PatchFiles.h"
#include "menu/PluginMenu.h"
#include "patching/PidRegistration.h"

namespace ambrelt {

namespace {

// The messages first, then the menu item shows what they did; nothing at
// all for an empty set.
bool RegisterCurrentPids(PluginState& state, bool add) {
  if (!RegisterPids(state.Pids, RegistrationTarget{state.AppWindow, state.Callback}, add)) return false;
  UpdateMenuState(state.PluginMenu, add, PatchingEnabled(state.Packets));
  return true;
}

void TuneChannel(PluginState& state, const TChannelRecord& record) {
  if (!state.CurrentChannelForgotten && ChannelsMatch(state.CurrentChannel, record)) return;
  ResetPatching(state);
  state.CurrentChannel = record;
  state.CurrentChannelForgotten = false;
  const SelectedPatches selection = SelectPatches(state.CurrentChannel, state.PatchList, state.Pids);
  // Published before the host is asked to deliver packets.
  state.ActiveEntry = selection.ActiveEntry;
  PublishSelection(state.Packets, state.ActiveEntry, PatchingEnabled(state.Packets), selection.WaitForPesStart);
  RegisterCurrentPids(state, /*add=*/true);
}

}  // namespace

void ResetPatching(PluginState& state) {
  // Deliveries stop before the active entry is cleared.
  RegisterCurrentPids(state, /*add=*/false);
  state.Pids = PidSet{};
  state.CurrentChannel.Frequency = 0;
  state.CurrentChannelForgotten = true;
  state.ActiveEntry = nullptr;
  PublishSelection(state.Packets, nullptr, /*patchingEnabled=*/true, /*waitForPesStart=*/false);
}

void AttachWindow(PluginState& state, platform::WindowHandle window) {
  state.AppWindow = window;
  state.Pids = PidSet{};
  ResetPatching(state);
  state.PatchList = LoadPatchFiles(GetConfigDir(state.Config));
}

bool AttachMenu(PluginState& state, platform::MenuHandle hostMenu) {
  const MenuInstall install = InstallPluginMenu(hostMenu);
  state.PluginMenu = install.Popup;
  return install.Appended;
}

void ClickMenuItem(PluginState& state, uint32_t commandId) {
  NoteControlCall(state.Packets);  // every click counts, also one that changes nothing
  if (commandId != kMenuCommandId || !state.ActiveEntry) return;
  TogglePatchingEnabled(state.Packets);
  UpdateMenuState(state.PluginMenu, /*active=*/true, PatchingEnabled(state.Packets));
}

int32_t HandleEvent(PluginState& state, int32_t code, const void* data) {
  // A tune to the channel already tuned publishes nothing, but it counts as a call too.
  NoteControlCall(state.Packets);
  switch (code) {
    case kEventCleanUp:
      ResetPatching(state);
      state.PatchList.clear();
      if (state.PluginMenu) {
        platform::DestroyMenu(state.PluginMenu);
        state.PluginMenu = nullptr;
      }
      break;
    case kEventTuned:
      if (!data) {
        ResetPatching(state);
        break;
      }
      {
        // The host's record is read during the call only, byte for byte.
        TChannelRecord record;
        std::memcpy(&record, data, sizeof record);
        TuneChannel(state, record);
      }
      break;
    case kEventStop:
      ResetPatching(state);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace ambrelt
