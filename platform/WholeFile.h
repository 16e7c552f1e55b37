// A file's bytes read whole through the C++ library, as both platforms read
// patch files and "UserMode.ini".
#pragma once

#include <array>
#include <fstream>
#include <optional>
#include <string>

namespace ambrelt::platform {

// nullopt when the file cannot be opened or a read fails before its end.
inline std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::string bytes;
  std::array<char, 4096> chunk;
  while (stream) {
    stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.append(chunk.data(), static_cast<size_t>(stream.gcount()));
  }
  // Reaching the end sets eof and fail; an open or read error sets bad, or fail without eof.
  if (stream.bad() || !stream.eof()) return std::nullopt;
  return bytes;
}

}  // namespace ambrelt::platform
