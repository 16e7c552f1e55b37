// A plug-in state of the test's own that registers a callback patching it,
// as the library's one instance registers PacketCallback.
#pragma once

#include <cstdint>

#include "plugin/PluginState.h"

namespace ambrelt::testing {

// The state PatchOwnState patches: the newest OwnPluginState.
inline PluginState* gOwnState = nullptr;

inline bool AMBRELT_WINAPI PatchOwnState(uint8_t* packet) { return PatchThrough(*gOwnState, packet); }

struct OwnPluginState {
  PluginState State{.Callback = &PatchOwnState};
  OwnPluginState() { gOwnState = &State; }
  ~OwnPluginState() { gOwnState = nullptr; }
  OwnPluginState(const OwnPluginState&) = delete;
  OwnPluginState& operator=(const OwnPluginState&) = delete;
};

}  // namespace ambrelt::testing
