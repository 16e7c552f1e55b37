// Fuzzes the plug-in through its eleven exports as a host would call them, in
// any order the input asks for, and checks after every call what the host may
// rely on: the registrations its window received, the menu item, the packets.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ExportsModel.h"
#include "PatchFileSets.h"
#include "RememberedFiles.h"
#include "channel/UConfigDir.h"
#include "channel/UTuner.h"
#include "interface/HostInterface.h"
#include "platform/posix/StandIn.h"
#include "support/PacketBuilder.h"
#include "video/AspectEdit.h"

using namespace ambrelt;
using namespace ambrelt::fuzz;

namespace {

constexpr int kWindowCount = 2;
constexpr int kHostMenuCount = 2;
constexpr size_t kMaxCallsPerInput = 256;
constexpr const char* kUserFolderVariable = "XDG_CONFIG_HOME";
constexpr const char* kConfigRoot = "patches";

// --- The installation: a program directory and one folder per patch-file set ---

struct Installation {
  std::string Root;                     // removed at exit
  std::vector<std::string> UserFolders; // per set: what the per-user folder variable names
};

Installation& TheInstallation() {
  static Installation installation;
  return installation;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RemoveInstallation() {
  std::error_code ignored;
  std::filesystem::remove_all(TheInstallation().Root, ignored);
}

// Reports a broken promise; libFuzzer saves the input that led here.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "exports_fuzz: %s\n", what);
  RemoveInstallation();
  std::abort();
}

void Expect(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The plug-in reads "UserMode.ini" beside the host's program once, when the
// library is loaded. Linked into this program, it is loaded with the
// program's own static initialisation; this runs first (its priority
// orders it before every unprioritised initialiser, the plug-in's among them)
// so that the load sees a program directory whose "UserMode.ini" selects the
// per-user folder. Which folder that is the environment says each time the
// patch files are read, so an input chooses its set without writing a file.
// The sets are written here once and read from memory from then on.
__attribute__((constructor(101))) void MakeInstallation() {
  Installation& installation = TheInstallation();
  std::string pattern = (std::filesystem::temp_directory_path() / "ambrelt-exports-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder");
  installation.Root = pattern + "/";
  std::atexit(RemoveInstallation);
  const std::string program = installation.Root + "program/";
  WriteFile(program + kUserModeFileName, std::string("[Mode]\nUserMode=1\nRoot=") + kConfigRoot + "\n");
  // A file where the per-user folder should be: the folder cannot be made, so
  // the program directory is read.
  const std::string notAFolder = installation.Root + "not-a-folder";
  WriteFile(notAFolder, "");
  for (const PatchFileSet& set : PatchFileSets()) {
    const bool inProgram = set.Place == SetPlace::kProgramFolder;
    const std::string user = installation.Root + "user-" + set.Name;
    const std::string dir = inProgram ? program : user + "/" + kConfigRoot + "/";
    std::filesystem::create_directories(dir);
    for (const PatchFile& file : set.Files) WriteFile(dir + file.Name, file.Bytes);
    for (const std::string& folder : set.Directories) std::filesystem::create_directories(dir + folder);
    installation.UserFolders.push_back(inProgram ? notAFolder : user);
  }
  StandInSetProgramPath((program + "viewer.exe").c_str());
  RememberFileCalls();
}

void ChooseSet(size_t set) {
  setenv(kUserFolderVariable, TheInstallation().UserFolders[set].c_str(), /*overwrite=*/1);
}

// --- The host: windows that record what they receive, menus ---

struct ReceivedMessage {
  int Window;
  uint32_t Request;
  uint16_t Pid;
  PacketCallbackFn Callback;
  uint8_t Mode;
};

struct Host {
  StandInWindow* Windows[kWindowCount] = {};
  StandInMenu* Menus[kHostMenuCount] = {};
  std::vector<ReceivedMessage> Received;
  size_t Compared = 0;  // Received[0, Compared) matched the model
  // The host's view of the current window: adds minus removes since the
  // plug-in was given that window.
  std::vector<uint16_t> View;
  int Attached = kNoWindow;
  bool ViewBroken = false;
  PacketCallbackFn LastCallback = nullptr;
  std::vector<StandInMenu*> Popups;  // parallel to Model::Popups
};

Host gHost;

intptr_t ReceiveMessage(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != kPidRegistrationMessage) Fail("a window message other than the registration");
  const int window = static_cast<int>(reinterpret_cast<intptr_t>(context));
  // The record lives only for the call: copy it.
  PidRegistration record;
  std::memcpy(&record, reinterpret_cast<const void*>(lParam), sizeof record);
  gHost.Received.push_back({window, static_cast<uint32_t>(wParam), record.Pid, record.Callback, record.Mode});
  if (window != gHost.Attached) return 0;
  auto found = std::find(gHost.View.begin(), gHost.View.end(), record.Pid);
  if (wParam == kRequestAddPid) {
    if (found != gHost.View.end()) gHost.ViewBroken = true;  // registered twice
    gHost.View.push_back(record.Pid);
    gHost.LastCallback = record.Callback;
  } else if (found == gHost.View.end()) {
    gHost.ViewBroken = true;  // stopped without being registered
  } else {
    gHost.View.erase(found);
  }
  return 0;
}

void OpenHost() {
  gHost = Host{};
  for (int i = 0; i < kWindowCount; ++i)
    gHost.Windows[i] = StandInCreateWindow(&ReceiveMessage, reinterpret_cast<void*>(intptr_t{i}));
  for (StandInMenu*& menu : gHost.Menus) menu = StandInCreateMenu();
}

// Destroying a host menu destroys the pop-ups it holds.
void CloseHost() {
  for (StandInWindow* window : gHost.Windows) StandInDestroyWindow(window);
  for (StandInMenu* menu : gHost.Menus) StandInDestroyMenu(menu);
}

// --- What the host may rely on, after every call ---

void CheckRegistrations(const Model& model) {
  Expect(gHost.Received.size() == model.Sent.size(), "the number of registration messages");
  // The messages before the last call have been compared already.
  for (size_t i = gHost.Compared; i < model.Sent.size(); ++i) {
    const ReceivedMessage& got = gHost.Received[i];
    const ExpectedMessage& want = model.Sent[i];
    Expect(got.Window == want.Window && got.Request == want.Request && got.Pid == want.Pid,
           "a registration message: window, request or PID");
    Expect(got.Mode == kRegistrationMode, "the registration's mode byte");
    Expect(got.Callback == gHost.Received[0].Callback && got.Callback != nullptr, "the registration's callback");
  }
  gHost.Compared = model.Sent.size();
  Expect(!gHost.ViewBroken, "a PID registered twice, or stopped unregistered");
  if (gHost.Attached == kNoWindow) return;
  std::vector<uint16_t> view = gHost.View, pids = model.Pids;
  std::sort(view.begin(), view.end());
  std::sort(pids.begin(), pids.end());
  Expect(view == pids, "the host's registrations differ from the plug-in's PIDs");
  Expect(view.size() <= 8, "more than 8 PIDs registered");
}

void CheckMenus(const Model& model) {
  for (size_t i = 0; i < model.Popups.size(); ++i) {
    const PopupModel& want = model.Popups[i];
    StandInMenu* popup = gHost.Popups[i];
    if (!want.Alive) {
      Expect(StandInGetMenuItemCount(popup) == -1, "the pop-up outlives event 0");
      continue;
    }
    StandInMenuItem item{};
    Expect(StandInGetMenuItemCount(popup) == 1 && StandInGetMenuItem(popup, 0, &item), "the pop-up's one item");
    Expect(item.CommandId == kMenuCommandId && std::strcmp(item.Caption, kMenuCaption) == 0,
           "the item's id or caption");
    Expect(((item.Flags & kStandInMfChecked) != 0) == want.Checked, "the item's check mark");
    Expect(((item.Flags & kStandInMfGrayed) != 0) == want.Grayed, "the item's grey state");
  }
}

void CheckQueries() {
  Expect(std::strcmp(Version(), "1.0") == 0, "Version");
  Expect(std::strcmp(LibTyp(), "Plugin") == 0, "LibTyp");
  Expect(std::strcmp(PluginName(), "Ambrelt") == 0, "PluginName");
  Expect(Copyright() != nullptr && Copyright()[0] != '\0', "Copyright");
  Expect(PluginPriority() == 65534, "PluginPriority");
}

// --- Reading the input ---

struct Input {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  bool Done() const { return At >= Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  int32_t Long() { return static_cast<int32_t>(uint32_t{Word()} | uint32_t{Word()} << 16); }
};

ModelEntry Matching(const TChannelRecord& record) {
  return ModelEntry{record.TunerType, record.Frequency, record.Symbolrate, record.Polarity, record.StreamID,
                    record.SID,       record.PMTPID,    record.VPID,       record.APID,     record.AC3,
                    record.PatchFlags};
}

// A host record: a base channel, one field changed, the other fields noise.
TChannelRecord BuildRecord(Input& in, const std::vector<ModelEntry>& bases) {
  TChannelRecord record{};
  const uint8_t how = in.Byte();
  if (how % 8 == 7) {  // any 52 bytes
    for (size_t i = 0; i < sizeof record; ++i) reinterpret_cast<uint8_t*>(&record)[i] = in.Byte();
    return record;
  }
  const ModelEntry& base = bases[in.Byte() % bases.size()];
  if (how & 0x80)  // fields outside the matching rule are the host's business
    for (size_t i = 0; i < sizeof record; ++i) reinterpret_cast<uint8_t*>(&record)[i] = in.Byte();
  record.TunerType = base.TunerType;
  record.Frequency = base.Frequency;
  record.Symbolrate = base.Symbolrate;
  record.Polarity = base.Polarity;
  record.StreamID = base.StreamID;
  record.SID = base.SID;
  record.PMTPID = base.PMTPID;
  record.VPID = base.VPID;
  switch (how % 8) {
    case 1: record.Frequency += static_cast<int8_t>(in.Byte()) % 4; break;
    case 2: record.TunerType = in.Byte() % 5; break;
    case 3: record.SID ^= static_cast<uint16_t>(1 << (in.Byte() % 16)); break;
    case 4: record.VPID = in.Word(); break;
    case 5: record.Symbolrate += in.Byte() % 2, record.Polarity ^= in.Byte() % 2; break;
    case 6: record.APID = in.Word(), record.AC3 = in.Byte(); break;
    default: break;
  }
  return record;
}

uint16_t ChoosePid(Input& in, const Model& model) {
  const uint8_t how = in.Byte();
  if (model.Active != kNoEntry) {
    const ModelEntry& active = model.PatchList[static_cast<size_t>(model.Active)];
    if (how % 4 == 0) return active.VPID;
    if (how % 4 == 1) return active.APID;
  }
  if (how % 4 == 2 && !model.Pids.empty()) return model.Pids[in.Byte() % model.Pids.size()];
  return in.Word() & 0x1FFF;
}

// A packet built to reach the edits (PES starts, sequence headers,
// adaptation fields, scrambled and damaged ones), or any 188 bytes.
testing::Packet BuildPacket(Input& in, const Model& model) {
  testing::Packet packet{};
  const uint8_t shape = in.Byte();
  if (shape % 8 == 7) {
    for (uint8_t& byte : packet) byte = in.Byte();
    return packet;
  }
  static constexpr uint8_t kStreamIds[] = {0xE0, 0xEF, 0xC0, 0xDF, 0xBD, 0xBE, 0xBF, 0xF0, 0xDE, 0xE7};
  testing::PacketShape wanted;
  wanted.pid = ChoosePid(in, model);
  const uint8_t bits = in.Byte();
  wanted.sync = (bits & 0x01) ? in.Byte() : 0x47;
  wanted.start = !(bits & 0x02);
  wanted.error = bits & 0x04;
  wanted.scrambling = (bits & 0x08) ? in.Byte() % 4 : 0;
  wanted.payload = !(bits & 0x10);
  if (bits & 0x20) wanted.adaptationLength = in.Byte();
  wanted.pes = !(bits & 0x40);
  wanted.sequenceHeader = !(bits & 0x80);
  wanted.streamId = (shape & 0x08) ? in.Byte() : kStreamIds[in.Byte() % sizeof kStreamIds];
  wanted.pesHeaderLength = (shape & 0x10) ? in.Byte() : 5;
  wanted.gapBeforeSequenceHeader = (shape & 0x20) ? in.Byte() : 0;
  wanted.aspectByte = in.Byte();
  return testing::BuildPacket(wanted).bytes;
}

// --- The calls ---

enum Call : uint8_t {
  kCallQueries,
  kCallSetAppHandle,
  kCallSetMenuHandle,
  kCallMenuItemClick,
  kCallEventCleanUp,
  kCallEventTuned,
  kCallEventStop,
  kCallEventOther,
  kCallStopGraph,
  kCallPacket,
  kCallPacketRun,
  kCallReloadElsewhere,
  kCallCount
};

// One input's run: the model of the plug-in, the patch-file set the
// per-user folder names now, and the channels tune reports are built from.
struct Session {
  Model Plugin;
  size_t PatchSet;
  std::vector<ModelEntry> Bases;
};

// A pointer whose target the plug-in must not read: one byte of its own, so
// that any read is seen.
struct UnreadPointer {
  std::unique_ptr<uint8_t[]> Byte = std::make_unique<uint8_t[]>(1);
};

// Whatever the model says, the contract allows no more than this: byte 3 gains
// the scrambled mark, or one other byte changes (a stream id to 0xBD, or an
// aspect nibble to 2 or 3 with its frame-rate nibble kept); nothing at all
// without an active entry or with patching off.
void CheckAllowedEdit(const uint8_t* before, const uint8_t* after, bool mayEdit) {
  size_t others = 0;
  bool marked = false;
  for (size_t i = 0; i < kPacketSize; ++i) {
    if (before[i] == after[i]) continue;
    Expect(mayEdit, "a packet changed with no active entry or with patching off");
    if (i == 3) {
      Expect(after[3] == (before[3] | 0x40), "byte 3 changed other than by the scrambled mark");
      marked = true;
      continue;
    }
    const unsigned aspect = after[i] >> 4;
    Expect(after[i] == 0xBD || ((after[i] & 0x0F) == (before[i] & 0x0F) && (aspect == 2 || aspect == 3)),
           "a byte changed other than a stream id or an aspect nibble");
    ++others;
  }
  Expect(others <= 1 && !(marked && others), "more than one edit in one packet");
}

// An SPS's sample aspect ratio: at most the bytes of aspect_ratio_idc,
// sar_width and sar_height change, all of them past the packet header.
void CheckSpsEdit(const uint8_t* before, const uint8_t* after) {
  size_t changed = 0;
  for (size_t i = 0; i < kPacketSize; ++i) {
    if (before[i] == after[i]) continue;
    Expect(i >= 4, "an SPS edit reached the packet header");
    ++changed;
  }
  Expect(changed <= video::kMaxByteEdits, "an SPS edit changed more bytes than its aspect fields hold");
}

void PushPacket(Input& in, Session& s, bool throughCallback) {
  const testing::Packet built = BuildPacket(in, s.Plugin);
  // Exactly 188 bytes of their own, so that a read past them is seen.
  const auto packet = std::make_unique<uint8_t[]>(kPacketSize);
  std::memcpy(packet.get(), built.data(), kPacketSize);
  testing::Packet expected = built;
  const bool maySetSps = ModelPatchPacket(s.Plugin, expected.data());
  if (throughCallback && gHost.LastCallback) {
    Expect(gHost.LastCallback(packet.get()) == true, "the packet callback returns true");
  } else {
    PidCallback(packet.get());
  }
  if (maySetSps && std::memcmp(packet.get(), expected.data(), kPacketSize) != 0) {
    CheckSpsEdit(built.data(), packet.get());
    return;
  }
  CheckAllowedEdit(built.data(), packet.get(), s.Plugin.Active != kNoEntry && s.Plugin.Enabled);
  Expect(std::memcmp(packet.get(), expected.data(), kPacketSize) == 0, "a packet edited otherwise than the model");
}

// Returns true for the calls that reset: the host's view must then be empty.
bool RunCall(Input& in, Session& s) {
  Model& model = s.Plugin;
  switch (static_cast<Call>(in.Byte() % kCallCount)) {
    case kCallQueries:
      CheckQueries();
      break;
    case kCallSetAppHandle: {
      const uint8_t which = in.Byte() % (kWindowCount + 1);
      const int window = which < kWindowCount ? which : kNoWindow;
      SetAppHandle(window == kNoWindow ? nullptr : gHost.Windows[window], in.Long());
      gHost.Attached = window;
      gHost.View.clear();
      ModelSetAppHandle(model, window, PatchFileSets()[s.PatchSet].Expected);
      break;
    }
    case kCallSetMenuHandle: {
      StandInMenu* hostMenu = gHost.Menus[in.Byte() % kHostMenuCount];
      const int32_t before = StandInGetMenuItemCount(hostMenu);
      Expect(SetMenuHandle(hostMenu) == 1, "SetMenuHandle reports the pop-up appended");
      StandInMenuItem entry{};
      Expect(StandInGetMenuItemCount(hostMenu) == before + 1 && StandInGetMenuItem(hostMenu, before, &entry),
             "the pop-up is appended at the end of the host menu");
      Expect((entry.Flags & kStandInMfPopup) && entry.Popup && entry.Caption[0] == '\0',
             "the appended entry is a pop-up without a caption");
      gHost.Popups.push_back(entry.Popup);
      ModelSetMenuHandle(model);
      break;
    }
    case kCallMenuItemClick: {
      const uint32_t id = (in.Byte() & 1) ? kMenuCommandId : static_cast<uint32_t>(in.Long());
      MenuItemClick(static_cast<int32_t>(id));
      ModelMenuItemClick(model, id);
      break;
    }
    case kCallEventCleanUp: {
      UnreadPointer data;
      Expect(EventMsg(kEventCleanUp, data.Byte.get()) == 0, "EventMsg returns 0");
      ModelEvent(model, kEventCleanUp, nullptr);
      return true;
    }
    case kCallEventTuned: {
      if (in.Byte() % 8 == 0) {
        Expect(EventMsg(kEventTuned, nullptr) == 0, "EventMsg returns 0");
        ModelEvent(model, kEventTuned, nullptr);
        return true;
      }
      const TChannelRecord record = BuildRecord(in, s.Bases);
      // The host's record, exactly 52 bytes, read during the call only.
      const auto bytes = std::make_unique<uint8_t[]>(sizeof record);
      std::memcpy(bytes.get(), &record, sizeof record);
      Expect(EventMsg(kEventTuned, bytes.get()) == 0, "EventMsg returns 0");
      std::memset(bytes.get(), 0xA5, sizeof record);
      const ModelEntry reported = Matching(record);
      ModelEvent(model, kEventTuned, &reported);
      break;
    }
    case kCallEventStop: {
      UnreadPointer data;
      Expect(EventMsg(kEventStop, data.Byte.get()) == 0, "EventMsg returns 0");
      ModelEvent(model, kEventStop, nullptr);
      return true;
    }
    case kCallEventOther: {
      int32_t code = in.Long();
      if (code == kEventCleanUp || code == kEventTuned || code == kEventStop) code = kEventTuned + 1;
      UnreadPointer data;
      Expect(EventMsg(code, (in.Byte() & 1) ? data.Byte.get() : nullptr) == 0, "EventMsg returns 0");
      ModelEvent(model, code, nullptr);
      break;
    }
    case kCallStopGraph:
      StopGraph();
      ModelStopGraph(model);
      return true;
    case kCallPacket:
      PushPacket(in, s, in.Byte() & 1);
      break;
    case kCallPacketRun:
      // A burst of packets, as a stream delivers them between two control calls.
      for (int n = 1 + in.Byte() % 16; n > 0 && !in.Done(); --n) PushPacket(in, s, /*throughCallback=*/true);
      break;
    case kCallReloadElsewhere:
      // The user's patch files change between two loads.
      s.PatchSet = in.Byte() % PatchFileSets().size();
      ChooseSet(s.PatchSet);
      break;
    case kCallCount:
      break;
  }
  return false;
}

const std::vector<ModelEntry>& Bases() {
  static const std::vector<ModelEntry> bases = BaseChannels();
  return bases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  Session s{Model{}, in.Byte() % PatchFileSets().size(), Bases()};
  ChooseSet(s.PatchSet);

  // libFuzzer runs every input in this one process, so each input first brings
  // the plug-in back to a state that answers every call as the state at load
  // does, through the exports: event 0 stops what is registered, empties the
  // patch list and destroys the pop-up, and its reset makes the next report
  // new, as it is at load. The window and menus the previous input gave have
  // been destroyed, so the plug-in's stale handles reach nothing, as none
  // reach nothing at load. PatchingEnabled is true here and false at load, but
  // no call can tell: it is only read with an active entry, and every
  // selection resets it first.
  {
    UnreadPointer unread;
    EventMsg(kEventCleanUp, unread.Byte.get());
  }
  OpenHost();

  for (size_t calls = 0; !in.Done() && calls < kMaxCallsPerInput; ++calls) {
    const bool reset = RunCall(in, s);
    CheckRegistrations(s.Plugin);
    Expect(!reset || gHost.View.empty(), "PIDs still registered after a reset");
    CheckMenus(s.Plugin);
  }
  CloseHost();
  return 0;
}
