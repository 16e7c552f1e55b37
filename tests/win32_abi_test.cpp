// The 32-bit DLL as a 32-bit viewer drives it, inside a 32-bit Windows
// process: every export and the packet callback are called through a thunk
// that pushes the arguments itself and measures the stack pointer after the
// return (the callee must have removed exactly its arguments); the
// registration message reaches a real window, and its record is read as the
// viewer reads it, byte by byte at the offsets of the 7-byte layout
// (support/ViewerNumbers.h); the callback is called through the address found there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "interface/HostInterface.h"
#include "support/PacketBuilder.h"
#include "support/SampleChannel.h"
#include "support/ViewerNumbers.h"
#include "support/Win32MessageWindow.h"

static_assert(sizeof(void*) == 4, "the 32-bit build only");

// Calls function with count 32-bit arguments pushed right to left, as a
// 32-bit viewer does; stores the function's eax in *result and returns how
// far the stack pointer after the return lies from where it stood before the
// arguments were pushed: 0 when the callee removed exactly its arguments,
// -4 * count when it removed none.
extern "C" __attribute__((naked)) int32_t CallMeasuringStack(const void* /*function*/,
                                                             const uint32_t* /*arguments*/,
                                                             uint32_t /*count*/, uint32_t* /*result*/) {
  asm volatile(
      "pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"
      "pushl %ebx\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "movl 12(%ebp), %esi\n\t"  // arguments
      "movl 16(%ebp), %ecx\n\t"  // count
      "movl %esp, %edi\n\t"      // the stack pointer before the pushes (edi survives the call)
      "1:\n\t"
      "testl %ecx, %ecx\n\t"
      "jz 2f\n\t"
      "decl %ecx\n\t"
      "pushl (%esi,%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "calll *8(%ebp)\n\t"
      "movl 20(%ebp), %ecx\n\t"
      "movl %eax, (%ecx)\n\t"
      "movl %esp, %eax\n\t"
      "subl %edi, %eax\n\t"
      // Whatever the callee left, the frame pointer puts the stack back.
      "leal -12(%ebp), %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebx\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}

namespace {

using ambrelt::testing::MessageWindow;
namespace viewer = ambrelt::testing::viewer;

constexpr uint16_t kVideoPid = 110;
constexpr uint16_t kAudioPid = 120;

// The entry for the channel the test tunes (support/SampleChannel.h).

constexpr char kPatchFile[] =
    "[Channel0]\r\nTunerType=1\r\nFrequency=11953\r\nSymbolrate=27500\r\nStreamID=1051\r\nSID=28006\r\n"
    "PMTPID=100\r\nVPID=110\r\nAPID=120\r\nAC3=1\r\nPatchType=16:9,AC3PES\r\n";

// The folder of this program: the plug-in's configuration folder, since it
// asks for the folder of the process's executable. This program has it to itself.
std::string ProgramFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of('\\') + 1);
}

uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// One call as the viewer makes it; the result register and the stack's drift.
struct Call {
  uint32_t Result;
  int32_t StackDrift;
};

class Win32AbiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    patchPath_ = ProgramFolder() + "win32-abi-test.patch";
    FILE* file = std::fopen(patchPath_.c_str(), "wb");
    ASSERT_NE(file, nullptr) << patchPath_;
    std::fputs(kPatchFile, file);
    std::fclose(file);
    library_ = LoadLibraryA((ProgramFolder() + "Ambrelt.dll").c_str());
    ASSERT_NE(library_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
    DeleteFileA(patchPath_.c_str());
  }

  // Calls the code at address, checks that it removed its arguments.
  Call CallAt(const void* address, const std::string& name, std::vector<uint32_t> arguments) {
    Call call{};
    call.StackDrift = CallMeasuringStack(address, arguments.data(), static_cast<uint32_t>(arguments.size()),
                                         &call.Result);
    EXPECT_EQ(call.StackDrift, 0) << name << " with " << arguments.size()
                                  << " arguments left the stack pointer off by " << call.StackDrift << " bytes";
    return call;
  }

  Call CallExport(const char* name, std::vector<uint32_t> arguments = {}) {
    const void* address = reinterpret_cast<const void*>(GetProcAddress(library_, name));
    EXPECT_NE(address, nullptr) << name;
    if (!address) return {};
    return CallAt(address, name, std::move(arguments));
  }

  // Whether address lies inside the loaded DLL's image.
  bool InsideLibrary(uint32_t address) const {
    const auto* base = reinterpret_cast<const BYTE*>(library_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return address >= Word(base) && address < Word(base) + nt->OptionalHeader.SizeOfImage;
  }

  std::string patchPath_;
  HMODULE library_ = nullptr;
};

static_assert(viewer::kRecordSize == 7, "the 32-bit record is 7 bytes");

TEST_F(Win32AbiTest, QueryFunctionsRemoveNothingAndAnswer) {
  const auto text = [](const Call& call) { return std::string(reinterpret_cast<const char*>(call.Result)); };
  EXPECT_EQ(text(CallExport("Version")), "1.0");
  EXPECT_EQ(text(CallExport("LibTyp")), "Plugin");
  EXPECT_EQ(text(CallExport("PluginName")), "Ambrelt");
  EXPECT_FALSE(text(CallExport("Copyright")).empty());
  EXPECT_EQ(CallExport("PluginPriority").Result, 65534u);
}

TEST_F(Win32AbiTest, ViewerSessionThroughTheRecordAndTheCallback) {
  MessageWindow window;
  CallExport("SetAppHandle", {Word(window.Handle()), 0x12345678});
  HMENU hostMenu = CreateMenu();
  EXPECT_NE(CallExport("SetMenuHandle", {Word(hostMenu)}).Result, 0u);

  ambrelt::TChannelRecord record = ambrelt::testing::SatelliteChannel();
  ASSERT_EQ(record.VPID, kVideoPid);
  ASSERT_EQ(record.APID, kAudioPid);
  EXPECT_EQ(CallExport("EventMsg", {static_cast<uint32_t>(viewer::kEventTuned), Word(&record)}).Result, 0u);

  // The audio PID (AC3PES) first, then the video PID (16:9), each with the
  // callback's address and the mode byte 1; removed in the same order.
  const std::vector<uint16_t> expectedPids = {kAudioPid, kVideoPid};
  const auto expectRecords = [&](size_t first, uintptr_t request) {
    for (size_t i = 0; i < expectedPids.size(); ++i) {
      SCOPED_TRACE(first + i);
      const viewer::Message& message = window.Raw[first + i];
      EXPECT_EQ(message.Number, viewer::kRegistrationMessage);
      EXPECT_EQ(message.Request, request);
      EXPECT_EQ(viewer::RecordPid(message.Record), expectedPids[i]);
      EXPECT_EQ(viewer::RecordMode(message.Record), viewer::kModeByte);
      EXPECT_EQ(viewer::RecordCallback(message.Record), viewer::RecordCallback(window.Raw[0].Record));
    }
  };
  ASSERT_EQ(window.Raw.size(), 2u);
  expectRecords(0, viewer::kAddRequest);
  const uint32_t callbackAddress = viewer::RecordCallback(window.Raw[0].Record);
  EXPECT_TRUE(InsideLibrary(callbackAddress)) << std::hex << callbackAddress;
  const void* callback = reinterpret_cast<const void*>(callbackAddress);

  // The callback edits in place and answers the byte 1; the export too edits.
  ambrelt::testing::PacketShape audio;
  audio.pid = kAudioPid;
  audio.streamId = 0xC0;
  audio.sequenceHeader = false;
  const ambrelt::testing::BuiltPacket built = ambrelt::testing::BuildPacket(audio);
  ambrelt::testing::Packet packet = built.bytes;
  EXPECT_EQ(CallAt(callback, "the registered callback", {Word(packet.data())}).Result & 0xFF, 1u);
  EXPECT_EQ(packet[built.streamIdAt], 0xBD);
  packet = built.bytes;
  CallExport("PidCallback", {Word(packet.data())});
  EXPECT_EQ(packet[built.streamIdAt], 0xBD);

  HMENU popup = GetSubMenu(hostMenu, 0);
  const auto checked = [&] { return (GetMenuState(popup, viewer::kMenuCommand, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  EXPECT_TRUE(checked());
  CallExport("MenuItemClick", {viewer::kMenuCommand});
  EXPECT_FALSE(checked());

  // Stopping removes both PIDs, with the same record.
  CallExport("StopGraph");
  ASSERT_EQ(window.Raw.size(), 4u);
  expectRecords(2, viewer::kRemoveRequest);
  EXPECT_EQ(CallExport("EventMsg", {static_cast<uint32_t>(viewer::kEventCleanUp), 0}).Result, 0u);
  EXPECT_FALSE(IsMenu(popup));
  DestroyMenu(hostMenu);
}

}  // namespace
