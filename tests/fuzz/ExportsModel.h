// The exports fuzzer's own model of the plug-in: what each host call must do
// to the registrations, the menu item and the packets. Written from the
// contract, independent of the plug-in's code, which it is compared with.
#pragma once

#include <cstdint>
#include <vector>

#include "PatchFileSets.h"

namespace ambrelt::fuzz {

constexpr int kNoWindow = -1;
constexpr int kNoEntry = -1;

// A registration message the host window must receive.
struct ExpectedMessage {
  int Window;
  uint32_t Request;
  uint16_t Pid;
};

// A pop-up the plug-in appended to a host menu, as the item must look.
struct PopupModel {
  bool Alive;
  bool Checked;
  bool Grayed;
};

struct Model {
  int AppWindow = kNoWindow;
  std::vector<ModelEntry> PatchList;
  ModelEntry Current{};          // the matching fields of CurrentChannel
  // True at load and after every reset: the next report selects afresh even
  // when it matches Current (the all-zero channel would at load, and after a
  // reset a channel whose frequency is within the matching distance of 0
  // would, and its patches would never be registered again).
  bool Forgotten = true;
  std::vector<uint16_t> Pids;    // registered, in order
  int Active = kNoEntry;         // index into PatchList
  bool Wait = false;             // WaitForPesStart
  bool Enabled = true;           // PatchingEnabled
  std::vector<PopupModel> Popups;
  int CurrentPopup = -1;         // index into Popups of PluginMenu, or -1
  std::vector<ExpectedMessage> Sent;  // what the calls so far must have sent
};

// The host calls. record is null for event 999 without a record.
void ModelSetAppHandle(Model& model, int window, const std::vector<ModelEntry>& loaded);
void ModelSetMenuHandle(Model& model);
void ModelMenuItemClick(Model& model, uint32_t commandId);
void ModelEvent(Model& model, int32_t code, const ModelEntry* record);
void ModelStopGraph(Model& model);
// Edits the packet (188 bytes) as the plug-in must. True when the plug-in may
// also set the sample aspect ratio of an H.264 or HEVC sequence parameter set
// in it, beyond what the model writes: a PES start on VPID with a video
// stream id that is not an MPEG-2 sequence header, or a packet of VPID that
// may continue one. The video layer's own tests judge those bits.
bool ModelPatchPacket(Model& model, uint8_t* packet);

}  // namespace ambrelt::fuzz
