// End to end: the built library finds a patch file in the host's program
// directory and registers the PIDs of the tuned channel with the host window.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "channel/UTuner.h"
#include "interface/HostInterface.h"
#include "platform/posix/StandIn.h"
#include "support/RecordingWindow.h"
#include "support/SampleChannel.h"
#include "support/TempDir.h"

namespace ambrelt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr char kPatchFile[] =
    "; channels whose AC-3 audio the viewer should see as private stream 1\n"
    "[Patch]\r\n"
    "PatchType=AC3PES\r\n"
    "[Channel0]\r\n"
    "TunerType=1\r\n"
    "Frequency=11953\r\n"
    "Polarity=h\r\n"
    "Symbolrate=27500\r\n"
    "StreamID=1051\r\n"
    "SID=28006\r\n"
    "PMTPID=$64\r\n"
    "VPID=110\r\n"
    "APID=120\r\n"
    "AC3=1\r\n"
    "PatchType=16:9\r\n";

// The file's channel as the host reports it: two units off the file's
// frequency, which a satellite channel allows.
TChannelRecord TunedChannel() {
  TChannelRecord record = testing::SatelliteChannel();
  record.Frequency += 2;
  return record;
}

// The exports this test calls, by their undecorated names.
struct Exports {
  decltype(&::SetAppHandle) SetAppHandle;
  decltype(&::EventMsg) EventMsg;
  decltype(&::StopGraph) StopGraph;
};

TEST(PluginLoadTest, PatchFileInTheProgramDirectoryDrivesTheRegistrations) {
  testing::TempDir dir;
  const std::string patchFile = dir.Write("program/channels.patch", kPatchFile);
  // "UserMode.ini" is read while the library loads, so the program path comes first.
  StandInSetProgramPath((dir.Path() + "program/viewer.exe").c_str());
  void* library = dlopen(AMBRELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const Exports plugin{reinterpret_cast<decltype(Exports::SetAppHandle)>(dlsym(library, "SetAppHandle")),
                       reinterpret_cast<decltype(Exports::EventMsg)>(dlsym(library, "EventMsg")),
                       reinterpret_cast<decltype(Exports::StopGraph)>(dlsym(library, "StopGraph"))};
  ASSERT_TRUE(plugin.SetAppHandle && plugin.EventMsg && plugin.StopGraph);

  testing::RecordingWindow window;
  plugin.SetAppHandle(window.Handle(), 0);
  TChannelRecord tuned = TunedChannel();
  EXPECT_EQ(plugin.EventMsg(kEventTuned, &tuned), 0);
  EXPECT_THAT(window.Requests(), ElementsAre(Pair(kRequestAddPid, 120), Pair(kRequestAddPid, 110)));
  ASSERT_FALSE(window.Messages.empty());
  EXPECT_NE(window.Messages[0].Callback, nullptr);
  EXPECT_EQ(window.Messages[0].Mode, kRegistrationMode);

  plugin.StopGraph();
  EXPECT_THAT(window.Requests(), ElementsAre(Pair(kRequestAddPid, 120), Pair(kRequestAddPid, 110),
                                             Pair(kRequestRemovePid, 120), Pair(kRequestRemovePid, 110)));

  // Without the file, a new window handle reloads an empty list: the same tune selects nothing.
  std::filesystem::remove(patchFile);
  testing::RecordingWindow second;
  plugin.SetAppHandle(second.Handle(), 0);
  plugin.EventMsg(kEventTuned, &tuned);
  EXPECT_THAT(second.Requests(), IsEmpty());

  plugin.EventMsg(0, nullptr);
  dlclose(library);
  StandInSetProgramPath(nullptr);
}

}  // namespace
}  // namespace ambrelt
