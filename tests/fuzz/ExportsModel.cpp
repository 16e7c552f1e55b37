// The fuzzer's model of the plug-in, step by step as the contract states it.
#include "ExportsModel.h"

#include <algorithm>
#include <cstdlib>

#include "channel/UTuner.h"
#include "interface/HostInterface.h"

namespace ambrelt::fuzz {
namespace {

// The control functions change a Model the way the host's calls change the plug-in: its PIDs,
// active entry, menus and the messages sent. Most of them go through Reset, which withdraws the
// current PIDs before it clears the selection. Tune then fills the selection from the patch list,
// and ModelPatchPacket edits packets by what Tune left behind. Active is an index into PatchList,
// so the list may be replaced only once Active has been cleared.
constexpr size_t kPidCapacity = 8;
constexpr int64_t kSatelliteTolerance = 2;
constexpr uint8_t kSatellite = 1;

// The packet limits that keep each read inside the 188 bytes.
constexpr size_t kLastPayloadOffset = 184;  // the four bytes at off..off+3
constexpr size_t kLastHeaderLengthAt = 187;
// The aspect byte lies seven bytes further on, and 180 + 7 = 187 is the last byte of the packet.
constexpr size_t kLastSequenceHeaderAt = 180;

// For satellite, 11954 matches 11956 but not 11957, and symbol rate and polarity must agree too;
// other tuners need the exact frequency. The difference is taken in 64 bits, since two extreme
// 32-bit values would overflow.
bool Matches(const ModelEntry& current, const ModelEntry& other) {
  if (current.TunerType != other.TunerType || current.StreamID != other.StreamID) return false;
  if (current.SID != other.SID || current.PMTPID != other.PMTPID || current.VPID != other.VPID) return false;
  if (current.TunerType == kSatellite) {
    const int64_t distance = int64_t{current.Frequency} - int64_t{other.Frequency};
    return distance >= -kSatelliteTolerance && distance <= kSatelliteTolerance &&
           current.Symbolrate == other.Symbolrate && current.Polarity == other.Polarity;
  }
  return current.Frequency == other.Frequency;
}

// Keeps the order of arrival and silently drops a ninth PID, a duplicate, 0, and 0x1FFF, the PID
// of null packets.
void Add(std::vector<uint16_t>& pids, uint16_t pid) {
  if (pids.size() == kPidCapacity) return;
  if (pid == 0 || pid >= 0x1FFF) return;
  if (std::find(pids.begin(), pids.end(), pid) != pids.end()) return;
  pids.push_back(pid);
}

// The check mark needs a patch in force and patching switched on; greying depends on the patch
// alone.
void RefreshMenu(Model& model, bool active) {
  if (model.CurrentPopup < 0) return;
  PopupModel& popup = model.Popups[static_cast<size_t>(model.CurrentPopup)];
  popup.Checked = active && model.Enabled;
  popup.Grayed = !active;
}

// Messages, then the menu, as RegisterPids does; nothing at all for no PIDs.
void Register(Model& model, bool add) {
  if (model.Pids.empty()) return;
  // Without a window no message is recorded, but the menu is still refreshed.
  for (uint16_t pid : model.Pids)
    if (model.AppWindow != kNoWindow)
      model.Sent.push_back({model.AppWindow, add ? kRequestAddPid : kRequestRemovePid, pid});
  RefreshMenu(model, add);
}

// The removal needs the old PIDs, so it comes before they are cleared. The other fields of Current
// stay, and Forgotten is what makes the next record count as new.
void Reset(Model& model) {
  Register(model, /*add=*/false);
  model.Pids.clear();
  model.Current.Frequency = 0;
  model.Forgotten = true;
  model.Active = kNoEntry;
  model.Wait = false;
  model.Enabled = true;
}

void Tune(Model& model, const ModelEntry& record) {
  // A repeated report of the same channel leaves everything alone, including a patching switch the
  // user has turned off.
  if (!model.Forgotten && Matches(model.Current, record)) return;
  Reset(model);
  model.Current = record;
  model.Forgotten = false;
  for (size_t i = 0; i < model.PatchList.size(); ++i) {
    const ModelEntry& e = model.PatchList[i];
    if (!Matches(model.Current, e)) continue;
    if ((e.Flags & kPatchAc3Pes) && (e.AC3 & 0x0F) == 1) Add(model.Pids, e.APID);
    if ((e.Flags & kPatchAspectMask) && (e.AC3 & 0xF0) == 0) Add(model.Pids, e.VPID);
    if (e.Flags & kPatchScrambledFlag) {
      Add(model.Pids, e.VPID);
      Add(model.Pids, e.APID);
      model.Wait = true;
    }
    // The first matching entry after which the list holds a PID becomes active. If entry 0 matches
    // but has no flags and entry 1 adds a PID, Active is 1. Later matches can still add PIDs and
    // set Wait.
    if (model.Active == kNoEntry && !model.Pids.empty()) model.Active = static_cast<int>(i);
  }
  Register(model, /*add=*/true);
}

// The ranges are the MPEG audio and video stream numbers; 0xBD is private stream 1, which carries
// AC-3.
bool EndsWait(uint8_t streamId) {
  return (streamId >= 0xC0 && streamId <= 0xDF) || (streamId >= 0xE0 && streamId <= 0xEF) || streamId == 0xBD;
}

}  // namespace

void ModelSetAppHandle(Model& model, int window, const std::vector<ModelEntry>& loaded) {
  model.AppWindow = window;
  // With the list already empty, Reset sends no messages and leaves the menu as it is.
  model.Pids.clear();  // forgotten without stop messages
  Reset(model);
  model.PatchList = loaded;
}

void ModelSetMenuHandle(Model& model) {
  // An earlier pop-up stays in the list, still alive, but is no longer the one that gets
  // refreshed.
  model.Popups.push_back({/*Alive=*/true, /*Checked=*/false, /*Grayed=*/true});
  model.CurrentPopup = static_cast<int>(model.Popups.size()) - 1;
}

void ModelMenuItemClick(Model& model, uint32_t commandId) {
  if (commandId != kMenuCommandId || model.Active == kNoEntry) return;
  model.Enabled = !model.Enabled;
  RefreshMenu(model, /*active=*/true);
}

void ModelEvent(Model& model, int32_t code, const ModelEntry* record) {
  if (code == kEventCleanUp) {
    // Reset comes first, while the pop-up is still current and can be greyed, and before the list
    // behind Active is emptied.
    Reset(model);
    model.PatchList.clear();
    if (model.CurrentPopup >= 0) model.Popups[static_cast<size_t>(model.CurrentPopup)].Alive = false;
    model.CurrentPopup = -1;
  } else if (code == kEventTuned) {
    if (record) {
      Tune(model, *record);
    } else {
      Reset(model);
    }
  } else if (code == kEventStop) {
    Reset(model);
  }
}

void ModelStopGraph(Model& model) { Reset(model); }

// Returns true for a video packet meant for aspect patching in which no sequence header was found
// at the place examined; false in the other cases, whether or not the packet was edited.
bool ModelPatchPacket(Model& model, uint8_t* p) {
  if (model.Active == kNoEntry || !model.Enabled) return false;
  if (p[0] != 0x47) return false;
  // Requires clear scrambling bits and a payload, and ignores the adaptation bit: 0x10 and 0x30
  // pass, 0x90 does not.
  if ((p[3] & 0xD0) != 0x10) return false;
  const ModelEntry& e = model.PatchList[static_cast<size_t>(model.Active)];
  const uint16_t pid = static_cast<uint16_t>(((p[1] << 8) | p[2]) & 0x1FFF);
  // Passes just the start of a unit without the error bit. While waiting, other packets are marked
  // as scrambled through bit 0x40 of the fourth byte.
  if ((p[1] & 0xC0) != 0x40) {
    if (model.Wait) p[3] |= 0x40;
    return !model.Wait && (p[1] & 0xC0) == 0 && pid == e.VPID && (e.Flags & 0x03) != 0;
  }
  size_t off = 4;
  if ((p[3] & 0x30) == 0x30) {
    // Skips the adaptation field and its length byte: a length of 179 gives 184, the last offset
    // allowed, and 180 ends the work.
    off = 4 + size_t{p[4]} + 1;
    if (off > kLastPayloadOffset) return false;
  }
  const bool start = p[off] == 0x00 && p[off + 1] == 0x00 && p[off + 2] == 0x01;
  if (model.Wait) {
    if (!start || !EndsWait(p[off + 3])) {
      p[3] |= 0x40;
      return false;
    }
    // The packet that ends the wait is not marked and goes on to be patched below.
    model.Wait = false;
  } else if (!start) {
    return false;
  }
  const size_t sid = off + 3;
  if (pid == e.VPID) {
    if ((e.Flags & 0x03) == 0) return false;
    if (p[sid] < 0xE0 || p[sid] > 0xEF) return false;
    const size_t hdr = sid + 5;
    if (hdr > kLastHeaderLengthAt) return false;
    // With off = 4, the length byte is at 12; if it holds 5, the payload begins at 18.
    const size_t pay = hdr + p[hdr] + 1;
    if (pay > kLastSequenceHeaderAt) return true;
    if (p[pay] != 0x00 || p[pay + 1] != 0x00 || p[pay + 2] != 0x01 || p[pay + 3] != 0xB3) return true;
    const uint8_t aspect = (e.Flags & 0x01) ? 3 : 2;
    // The high nibble is the aspect code, 3 for 16:9 and 2 for 4:3, and the frame rate in the low
    // nibble is kept: 0x23 becomes 0x33.
    p[pay + 7] = static_cast<uint8_t>((aspect << 4) | (p[pay + 7] & 0x0F));
  } else if (pid == e.APID) {
    if ((e.Flags & 0x04) && (e.AC3 & 0x0F) == 1) p[sid] = 0xBD;
  }
  return false;
}

}  // namespace ambrelt::fuzz
