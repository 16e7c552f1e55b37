// The contract between the viewer and the plug-in: the eleven exports, their
// calling convention, the event codes, the menu item's id, the PID
// registration message with its record, and the packet callback. The plug-in
// implements it; the substitute host calls it. Includes nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>

// On 32-bit Windows the callee removes its arguments (__stdcall). The same
// holds on every other 32-bit x86 system, so that a 32-bit build anywhere
// runs the code the 32-bit DLL runs. Elsewhere there is only one convention
// and the macro is empty.
#if defined(_WIN32) && !defined(_WIN64)
#define AMBRELT_WINAPI __stdcall
#elif defined(__i386__)
#define AMBRELT_WINAPI __attribute__((stdcall))
#else
#define AMBRELT_WINAPI
#endif

#if defined(_WIN32)
#define AMBRELT_EXPORT __declspec(dllexport)
#else
#define AMBRELT_EXPORT __attribute__((visibility("default")))
#endif

// The exports, by their undecorated names.
extern "C" {
AMBRELT_EXPORT const char* AMBRELT_WINAPI Version();
AMBRELT_EXPORT const char* AMBRELT_WINAPI Copyright();
AMBRELT_EXPORT const char* AMBRELT_WINAPI LibTyp();
AMBRELT_EXPORT const char* AMBRELT_WINAPI PluginName();
AMBRELT_EXPORT int32_t AMBRELT_WINAPI PluginPriority();
// window: the host's main window (HWND); the second argument is ignored.
AMBRELT_EXPORT void AMBRELT_WINAPI SetAppHandle(void* window, int32_t ignored);
// hostMenu: a host menu (HMENU); returns the success value of appending the plug-in's pop-up.
AMBRELT_EXPORT int32_t AMBRELT_WINAPI SetMenuHandle(void* hostMenu);
AMBRELT_EXPORT void AMBRELT_WINAPI MenuItemClick(int32_t commandId);
// code: one of the event codes below; data: for kEventTuned the host's 52-byte
// channel record, or null. Always returns 0.
AMBRELT_EXPORT int32_t AMBRELT_WINAPI EventMsg(int32_t code, void* data);
AMBRELT_EXPORT void AMBRELT_WINAPI StopGraph();
// packet: one 188-byte transport packet, edited in place.
AMBRELT_EXPORT void AMBRELT_WINAPI PidCallback(uint8_t* packet);
}

namespace ambrelt {

// Event codes of EventMsg; any other code is ignored.
constexpr int32_t kEventCleanUp = 0;   // final clean-up before unload
constexpr int32_t kEventTuned = 999;   // a channel has been tuned; the pointer is its record or null
constexpr int32_t kEventStop = 1001;   // playback stopped

// The plug-in's one menu item, in the pop-up it appends to the host menu.
constexpr uint32_t kMenuCommandId = 59947;  // 0xEA2B
constexpr char kMenuCaption[] = "Ambrelt";

constexpr size_t kPacketSize = 188;  // one MPEG-2 transport packet

constexpr uint32_t kPidRegistrationMessage = 45762;  // 0xB2C2, sent (not posted) to the host window
constexpr uint32_t kRequestAddPid = 282884;          // 0x45104: start delivering a PID's packets
constexpr uint32_t kRequestRemovePid = 282885;       // 0x45105: stop delivering them
constexpr uint8_t kRegistrationMode = 1;             // the record's mode byte is always 1

// Called by the host with one 188-byte packet of a registered PID; the packet
// may be edited in place. Returns true (the byte 1).
using PacketCallbackFn = bool(AMBRELT_WINAPI*)(uint8_t* packet);

#pragma pack(push, 1)
// Pointed at by the message's lParam; lives only for the duration of the call.
// 7 bytes where code addresses are 4 bytes wide; wider addresses widen the
// callback field, the other fields keep their order and packing.
struct PidRegistration {
  uint16_t Pid;
  PacketCallbackFn Callback;
  uint8_t Mode;  // kRegistrationMode
};
#pragma pack(pop)

static_assert(offsetof(PidRegistration, Pid) == 0);
static_assert(offsetof(PidRegistration, Callback) == 2);
static_assert(offsetof(PidRegistration, Mode) == 2 + sizeof(PacketCallbackFn));
static_assert(sizeof(PidRegistration) == 2 + sizeof(PacketCallbackFn) + 1);
static_assert(sizeof(void*) != 4 || sizeof(PidRegistration) == 7, "7 bytes with 32-bit code addresses");

}  // namespace ambrelt
