// The first bytes of a patch file, read for a mark or for UTF-16's NUL bytes.
#include "host/entries/PatchEncoding.h"

#include <algorithm>
#include <cstdint>

#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"

namespace ambrelt::host {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LittleMark[] = {0xFF, 0xFE};
constexpr uint8_t kUtf16BigMark[] = {0xFE, 0xFF};
// Enough of a file's start to tell UTF-16 without a mark: "[Channel0]" is 20 bytes of it.
constexpr size_t kBytesLookedAt = 64;

template <size_t N>
bool StartsWith(const uint8_t* bytes, size_t size, const uint8_t (&mark)[N]) {
  return size >= N && std::equal(mark, mark + N, bytes);
}

// ASCII text in UTF-16 without a mark: a NUL in every pair of bytes, on one side.
bool LooksUtf16(const uint8_t* bytes, size_t size) {
  const size_t pairs = size / 2;
  if (pairs < 2) return false;
  size_t evenNul = 0, oddNul = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    evenNul += bytes[i] == 0 && bytes[i + 1] != 0;
    oddNul += bytes[i] != 0 && bytes[i + 1] == 0;
  }
  return evenNul == pairs || oddNul == pairs;
}

}  // namespace

std::string EncodingProblem(const std::string& path) {
  if (!FileExists(path) || DirectoryExists(path)) return {};
  uint8_t start[kBytesLookedAt] = {};
  size_t size = 0;
  try {
    InputFile file(path);
    for (size_t got = 1; got > 0 && size < sizeof start; size += got)
      got = file.Read(start + size, sizeof start - size);
  } catch (const HostError&) {
    return {};
  }
  if (StartsWith(start, size, kUtf8Mark))
    return "starts with a UTF-8 byte-order mark: the plug-in reads it as part of the first line, so a section "
           "header there is no section; save the file without the mark";
  if (StartsWith(start, size, kUtf16LittleMark) || StartsWith(start, size, kUtf16BigMark) || LooksUtf16(start, size))
    return "is UTF-16 text: the plug-in reads 8-bit text and finds no section in it; save the file as 8-bit "
           "(ANSI) text";
  return {};
}

}  // namespace ambrelt::host
