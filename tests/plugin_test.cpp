// The plug-in state through the host's calls: tune reports, stops, reloads and clean-up.
#include "plugin/PluginState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/OwnPluginState.h"
#include "support/PacketBuilder.h"
#include "support/RecordingWindow.h"
#include "support/SampleChannel.h"
#include "support/TempDir.h"

namespace ambrelt {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::RecordingWindow;

// AC-3 audio on PID 120, video on 110.
TChannelRecord Channel() { return testing::SatelliteChannel(); }

// The flags go on a copy of the tuned channel itself, so the entry matches the report, and its
// PIDs (120, 110) and AC3 byte stay fixed: the messages a test expects follow from the flags
// alone.
TChannelRecord Entry(uint8_t flags) {
  TChannelRecord entry = Channel();
  entry.PatchFlags = flags;
  return entry;
}

// A plug-in with a window, and a patch list placed directly.
struct Plugin {
  RecordingWindow window;
  // PatchOwnState works on the newest OwnPluginState, and destroying one clears that pointer, so
  // keep only one Plugin alive at a time.
  testing::OwnPluginState own;
  PluginState& state = own.State;
  explicit Plugin(std::vector<TChannelRecord> patches) {
    // Attaching must come first: it resets the state and loads the patch files, and the assignment
    // below then replaces whatever list that gave. ActiveEntry points into PatchList, so the list
    // must not be replaced again after a tune.
    AttachWindow(state, window.Handle());
    state.PatchList = std::move(patches);
  }
  // The record is this call's own copy and dies on return, so what a test later reads from
  // CurrentChannel is what the state copied.
  int32_t Tune(TChannelRecord record) { return HandleEvent(state, kEventTuned, &record); }
};

TEST(PluginTest, TuneRegistersWithTheRecordTheHostExpects) {
  Plugin plugin({Entry(kPatchAspect16x9 | kPatchAc3Pes)});
  EXPECT_EQ(plugin.Tune(Channel()), 0);
  ASSERT_EQ(plugin.window.Messages.size(), 2u);
  // The audio PID comes first because AC3PES adds its PID before the aspect keyword adds the video
  // PID; the order of the messages is the order in which the PIDs were gathered.
  EXPECT_EQ(plugin.window.Messages[0], (testing::Registration{kRequestAddPid, 120, &testing::PatchOwnState, 1}));
  EXPECT_EQ(plugin.window.Messages[1], (testing::Registration{kRequestAddPid, 110, &testing::PatchOwnState, 1}));
  EXPECT_EQ(plugin.state.ActiveEntry, &plugin.state.PatchList[0]);
}

TEST(PluginTest, RepeatedReportChangesNothing) {
  Plugin plugin({Entry(kPatchScrambledFlag)});
  plugin.Tune(Channel());
  // The click switches patching off. A report wrongly taken as new would reset that, which makes
  // the switch a marker for the checks below.
  ClickMenuItem(plugin.state, kMenuCommandId);
  const size_t sent = plugin.window.Messages.size();

  TChannelRecord again = Channel();
  again.APID = 999;       // outside the matching rule
  again.Frequency += 1;   // within the satellite tolerance
  plugin.Tune(again);

  EXPECT_EQ(plugin.window.Messages.size(), sent);
  EXPECT_EQ(plugin.state.ActiveEntry, &plugin.state.PatchList[0]);
  EXPECT_TRUE(WaitForPesStart(plugin.state.Packets));
  EXPECT_FALSE(PatchingEnabled(plugin.state.Packets));
  // The stored record keeps 120 and 11953, not the 999 and 11954 of the second report: a repeat is
  // dropped whole, without updating CurrentChannel.
  EXPECT_EQ(plugin.state.CurrentChannel.APID, 120);
  EXPECT_EQ(plugin.state.CurrentChannel.Frequency, 11953);
}

TEST(PluginTest, StopsResetAndTheSameChannelIsSelectedAgain) {
  // Event 1001, event 999 without a record and StopGraph all reset.
  const std::pair<const char*, void (*)(PluginState&)> stops[] = {
      {"1001", [](PluginState& s) { EXPECT_EQ(HandleEvent(s, kEventStop, nullptr), 0); }},
      {"999 null", [](PluginState& s) { EXPECT_EQ(HandleEvent(s, kEventTuned, nullptr), 0); }},
      {"StopGraph", [](PluginState& s) { ResetPatching(s); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    // A fresh plug-in for each way of stopping, so the recorded messages start empty and the full
    // sequence can be compared.
    Plugin plugin({Entry(kPatchAspect4x3 | kPatchScrambledFlag)});
    plugin.Tune(Channel());
    stop(plugin.state);
    EXPECT_EQ(plugin.state.ActiveEntry, nullptr);
    EXPECT_FALSE(WaitForPesStart(plugin.state.Packets));
    EXPECT_TRUE(PatchingEnabled(plugin.state.Packets));
    EXPECT_EQ(plugin.state.CurrentChannel.Frequency, 0);
    EXPECT_EQ(plugin.state.CurrentChannel.SID, 28006);  // only the frequency is forgotten
    plugin.Tune(Channel());
    // Both keywords ask for video PID 110, yet it is added once. The stop removes the PIDs in the
    // order they were added, and the second tune adds them again although the channel is the same.
    EXPECT_THAT(plugin.window.Requests(),
                ElementsAre(Pair(kRequestAddPid, 110), Pair(kRequestAddPid, 120), Pair(kRequestRemovePid, 110),
                            Pair(kRequestRemovePid, 120), Pair(kRequestAddPid, 110), Pair(kRequestAddPid, 120)));
  }
}

TEST(PluginTest, AnotherChannelStopsTheFirstThenSelects) {
  Plugin plugin({Entry(kPatchAspect16x9)});
  plugin.Tune(Channel());
  TChannelRecord other = Channel();
  // No entry has SID 1, so the change only removes PID 110 and adds nothing. The new channel is
  // still stored as the current one, even with no entry selected.
  other.SID = 1;
  plugin.Tune(other);
  EXPECT_THAT(plugin.window.Requests(), ElementsAre(Pair(kRequestAddPid, 110), Pair(kRequestRemovePid, 110)));
  EXPECT_EQ(plugin.state.ActiveEntry, nullptr);
  EXPECT_EQ(plugin.state.CurrentChannel.SID, 1);
}

TEST(PluginTest, UnknownEventCodeChangesNothing) {
  Plugin plugin({Entry(kPatchAspect16x9)});
  plugin.Tune(Channel());
  // 998, 1000 and 1002 are the neighbours of the tune code 999 and the stop code 1001. The record
  // names another channel, so a code wrongly taken as a tune or a stop would send a removal and
  // clear ActiveEntry.
  for (int32_t code : {1, 998, 1000, 1002, -1}) {
    TChannelRecord other = Channel();
    other.SID = 7;
    EXPECT_EQ(HandleEvent(plugin.state, code, &other), 0);
  }
  EXPECT_EQ(plugin.window.Messages.size(), 1u);
  EXPECT_EQ(plugin.state.ActiveEntry, &plugin.state.PatchList[0]);
}

// An entry for a channel whose matching fields are all zero, as a record is at load.
TChannelRecord ZeroChannelEntry() {
  TChannelRecord entry{};
  entry.PatchFlags = kPatchAc3Pes;
  entry.AC3 = kAc3IsAc3;
  entry.APID = 120;  // registered when the entry is selected
  return entry;
}

// SetAppHandle resets before it loads the patch files, so the first report
// is new whatever it holds: even one whose matching fields are all zero, as
// CurrentChannel's are at load, selects its entry, and does again after a stop.
TEST(PluginTest, AllZeroFirstReportAfterSetAppHandleSelects) {
  testing::TempDir dir;
  dir.Write("program/zero.patch", "[Channel0]\nTunerType=0\nAPID=120\nAC3=1\nPatchType=AC3PES\n");
  // The patch file is found through the program's path, so this has to be set before AttachWindow
  // loads the list. Only the folder matters here: viewer.exe itself is never written.
  StandInSetProgramPath((dir.Path() + "program/viewer.exe").c_str());
  testing::OwnPluginState own;
  own.State.Config = ReadUserMode();  // as the library's load reads it
  RecordingWindow window;
  AttachWindow(own.State, window.Handle());
  // The checks below use PatchList[0], so stop here if the file was not loaded.
  ASSERT_EQ(own.State.PatchList.size(), 1u);

  const TChannelRecord zero{};
  HandleEvent(own.State, kEventTuned, &zero);
  EXPECT_EQ(own.State.ActiveEntry, &own.State.PatchList[0]);
  HandleEvent(own.State, kEventStop, nullptr);
  HandleEvent(own.State, kEventTuned, &zero);
  EXPECT_THAT(window.Requests(),
              ElementsAre(Pair(kRequestAddPid, 120), Pair(kRequestRemovePid, 120), Pair(kRequestAddPid, 120)));
  HandleEvent(own.State, kEventCleanUp, nullptr);
  // The program path belongs to the whole process, so it is cleared before the folder goes away
  // and other tests run.
  StandInSetProgramPath(nullptr);
}

// A reset sets the frequency to 0; a channel whose frequency is 0 (or, on
// satellite, within 2 of it) must still be taken as new by the next report.
TEST(PluginTest, AfterAResetTheNextReportSelectsEvenAtFrequencyZero) {
  TChannelRecord satellite = Channel();
  // After the stop CurrentChannel differs from this channel only by frequency 0 against 2, which
  // is within the satellite tolerance. Comparing the fields alone would call it a repeat and
  // select nothing.
  satellite.Frequency = 2;
  TChannelRecord cable = ZeroChannelEntry();
  cable.TunerType = kDvbC;
  cable.SID = 5;
  for (TChannelRecord channel : {ZeroChannelEntry(), satellite, cable}) {
    SCOPED_TRACE("tuner type " + std::to_string(channel.TunerType) + ", SID " + std::to_string(channel.SID));
    TChannelRecord entry = channel;
    // All three entries get the same keyword, AC3 byte and audio PID, so one expected message list
    // serves every channel.
    entry.PatchFlags = kPatchAc3Pes;
    entry.AC3 = kAc3IsAc3;
    entry.APID = 120;
    Plugin plugin({entry});  // SetAppHandle resets too
    plugin.Tune(channel);
    HandleEvent(plugin.state, kEventStop, nullptr);
    plugin.Tune(channel);
    // The expected list ends with one add after the removal, so this third report must send
    // nothing.
    plugin.Tune(channel);  // a repeat once selected
    EXPECT_THAT(plugin.window.Requests(), ElementsAre(Pair(kRequestAddPid, 120), Pair(kRequestRemovePid, 120),
                                                       Pair(kRequestAddPid, 120)));
    EXPECT_EQ(plugin.state.ActiveEntry, &plugin.state.PatchList[0]);
  }
}

TEST(PluginTest, CleanUpStopsEmptiesTheListAndDestroysTheMenu) {
  Plugin plugin({Entry(kPatchAspect16x9)});
  StandInMenu* hostMenu = StandInCreateMenu();
  EXPECT_TRUE(AttachMenu(plugin.state, hostMenu));
  // Keep the popup's handle now: clean-up sets PluginMenu to null, and the item count of -1 below
  // is how the test sees that the menu is gone.
  auto* popup = static_cast<StandInMenu*>(plugin.state.PluginMenu);
  plugin.Tune(Channel());

  EXPECT_EQ(HandleEvent(plugin.state, kEventCleanUp, nullptr), 0);
  EXPECT_THAT(plugin.window.Requests(), ElementsAre(Pair(kRequestAddPid, 110), Pair(kRequestRemovePid, 110)));
  EXPECT_TRUE(plugin.state.PatchList.empty());
  EXPECT_EQ(plugin.state.PluginMenu, nullptr);
  EXPECT_EQ(StandInGetMenuItemCount(popup), -1);
  // Clean-up destroys the plug-in's popup only; the host's menu stays with its creator, here the
  // test.
  StandInDestroyMenu(hostMenu);
}

TEST(PluginTest, CleanUpWithoutAMenuIsHarmless) {
  Plugin plugin({});
  EXPECT_EQ(HandleEvent(plugin.state, kEventCleanUp, nullptr), 0);
  EXPECT_EQ(plugin.state.PluginMenu, nullptr);
  // With no PID registered, the stop inside clean-up has nothing to remove and sends no message.
  EXPECT_TRUE(plugin.window.Messages.empty());
}

TEST(PluginTest, SecondSetAppHandleForgetsThePidsWithoutStopping) {
  Plugin plugin({Entry(kPatchAspect16x9)});
  plugin.Tune(Channel());
  RecordingWindow second;
  AttachWindow(plugin.state, second.Handle());
  // The one message is the add from the tune: the second attach sends no removal to the old window
  // and no add to the new one.
  EXPECT_EQ(plugin.window.Messages.size(), 1u);
  EXPECT_TRUE(second.Messages.empty());
  // The entry pointer has to be cleared along with the reset, since the patch list it points into
  // is loaded anew.
  EXPECT_EQ(plugin.state.ActiveEntry, nullptr);
  EXPECT_EQ(plugin.state.Pids.Count, 0u);
  EXPECT_EQ(plugin.state.AppWindow, second.Handle());
}

TEST(PluginTest, SelectionStandsFromTheFirstStartMessageToTheLastStopMessage) {
  testing::OwnPluginState own;
  PluginState& state = own.State;
  RecordingWindow window;
  AttachWindow(state, window.Handle());
  state.PatchList = {Entry(kPatchAspect16x9 | kPatchAc3Pes)};

  ::ambrelt::testing::PacketShape shape;
  // The builder's default packet carries a 4:3 sequence header, so on the video PID the 16:9 entry
  // changes it whenever a selection is in force.
  shape.pid = 110;
  const ::ambrelt::testing::Packet video = ::ambrelt::testing::BuildPacket(shape).bytes;
  // The callback edits in place, so each call gets a fresh copy; a packet already set to 16:9
  // would show no difference. It returns true whether or not it patched.
  auto patches = [&](PacketCallbackFn callback) {
    ::ambrelt::testing::Packet packet = video;
    EXPECT_TRUE(callback(packet.data()));
    return packet != video;
  };
  std::vector<bool> patchedDuringMessage;
  // The callback runs inside the message, as a host could deliver packets before the send returns.
  // The same video packet is used even during the messages for PID 120, so the result shows only
  // whether the selection is in force.
  window.OnRegistration = [&](const testing::Registration& message) {
    patchedDuringMessage.push_back(patches(message.Callback));
  };

  const TChannelRecord channel = Channel();
  HandleEvent(state, kEventTuned, &channel);
  EXPECT_TRUE(patches(state.Callback));
  ResetPatching(state);
  EXPECT_FALSE(patches(state.Callback));
  // Published before the deliveries start, cleared only after they stopped.
  EXPECT_THAT(patchedDuringMessage, ElementsAre(true, true, true, true));
  HandleEvent(state, kEventCleanUp, nullptr);
}

}  // namespace
}  // namespace ambrelt
