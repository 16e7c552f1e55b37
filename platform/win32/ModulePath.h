// The full path of a loaded module's file (of the program itself for null),
// however long it is; shared by the plug-in's platform side and the host.
#pragma once

#include <windows.h>

#include <string>

namespace ambrelt::platform {

// Empty when Windows cannot say.
inline std::string ModuleFilePath(HMODULE module) {
  constexpr DWORD kLongestPath = 32768;
  // A length equal to the buffer's means the path was cut: try a larger buffer.
  for (DWORD size = MAX_PATH + 1; size <= kLongestPath; size *= 2) {
    std::string path(size, '\0');
    const DWORD length = GetModuleFileNameA(module, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
  }
  return {};
}

}  // namespace ambrelt::platform
