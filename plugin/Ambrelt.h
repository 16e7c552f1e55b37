// The plug-in library's exports, by their undecorated names.
#pragma once

#include <cstdint>

#include "platform/CallingConvention.h"

#if defined(_WIN32)
#define AMBRELT_EXPORT __declspec(dllexport)
#else
#define AMBRELT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
AMBRELT_EXPORT const char* AMBRELT_WINAPI Version();
AMBRELT_EXPORT const char* AMBRELT_WINAPI Copyright();
AMBRELT_EXPORT const char* AMBRELT_WINAPI LibTyp();
AMBRELT_EXPORT const char* AMBRELT_WINAPI PluginName();
AMBRELT_EXPORT int32_t AMBRELT_WINAPI PluginPriority();
// window: the host's main window (HWND); the second argument is ignored.
AMBRELT_EXPORT void AMBRELT_WINAPI SetAppHandle(void* window, int32_t ignored);
// hostMenu: a host menu (HMENU); returns the success value of appending our pop-up.
AMBRELT_EXPORT int32_t AMBRELT_WINAPI SetMenuHandle(void* hostMenu);
AMBRELT_EXPORT void AMBRELT_WINAPI MenuItemClick(int32_t commandId);
// code 0, 999 (data: the host's 52-byte channel record, or null) or 1001; always 0.
AMBRELT_EXPORT int32_t AMBRELT_WINAPI EventMsg(int32_t code, void* data);
AMBRELT_EXPORT void AMBRELT_WINAPI StopGraph();
// packet: one 188-byte transport packet, edited in place.
AMBRELT_EXPORT void AMBRELT_WINAPI PidCallback(uint8_t* packet);
}

namespace ambrelt {
// The address every registration record carries; returns true (the byte 1).
bool AMBRELT_WINAPI PacketCallback(uint8_t* packet);
}  // namespace ambrelt
