// The calling convention of the host's interface: the Windows API one on 32-bit Windows.
#pragma once

// On 32-bit Windows the callee removes its arguments (__stdcall). Everywhere
// else there is only one convention and the macro is empty.
#if defined(_WIN32) && !defined(_WIN64)
#define AMBRELT_WINAPI __stdcall
#else
#define AMBRELT_WINAPI
#endif
