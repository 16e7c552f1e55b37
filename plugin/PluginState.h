// The one plug-in state and what the host's calls do to it. The library's
// single instance lives in PluginInstance.cpp; these functions take the state
// so that tests can drive a fresh one.
#pragma once

#include <cstdint>
#include <vector>

#include "channel/UConfigDir.h"
#include "channel/UTuner.h"
#include "interface/HostInterface.h"
#include "patching/PacketPatcher.h"
#include "patching/PacketSwitch.h"
#include "patching/PatchSelection.h"
#include "platform/Platform.h"

namespace ambrelt {

struct PluginState {
  platform::WindowHandle AppWindow = nullptr;   // receives the registration messages
  platform::MenuHandle PluginMenu = nullptr;    // our pop-up, from SetMenuHandle until event 0
  std::vector<TChannelRecord> PatchList{};      // entries of the patch files, in load order
  TChannelRecord CurrentChannel{};              // last new record of event 999
  // True at load and after every reset: the next record is new even when it
  // matches what CurrentChannel still holds (an all-zero first report would,
  // and so would a channel whose frequency is near 0 after a reset).
  bool CurrentChannelForgotten = true;
  PidSet Pids{};                                // registered with the host
  const TChannelRecord* ActiveEntry = nullptr;  // element of PatchList driving the patcher
  // PatchingEnabled and WaitForPesStart live here, with the active entry's
  // fields, as the packet path reads them.
  PacketSwitch Packets{};
  TConfigDir Config{};                          // read once at load
  PacketCallbackFn Callback = nullptr;          // the callback registrations name; it patches this state
};

// Stops the registered PIDs, then clears the selection; patching is on again.
void ResetPatching(PluginState& state);

// SetAppHandle: takes the window, forgets the PIDs without stop messages,
// resets and reloads the patch files.
void AttachWindow(PluginState& state, platform::WindowHandle window);
// SetMenuHandle: appends the plug-in's pop-up; the success value of that.
bool AttachMenu(PluginState& state, platform::MenuHandle hostMenu);
// MenuItemClick: the item switches patching off and on while a patch is in force.
void ClickMenuItem(PluginState& state, uint32_t commandId);
// EventMsg; always 0.
int32_t HandleEvent(PluginState& state, int32_t code, const void* data);
// The packet callback's work on state: patches the packet in place; true.
// Inline: the host calls it for every packet of the registered PIDs.
inline bool PatchThrough(PluginState& state, uint8_t* packet) {
  PatchPacket(state.Packets, TsPacket(packet, kPacketSize));
  return true;
}

}  // namespace ambrelt
