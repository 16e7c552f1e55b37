// Fuzzes the INI reader and the patch-file channel reading with arbitrary
// bytes: no crash, no undefined behaviour, and integers that read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "channel/IniFile.h"
#include "channel/IniInteger.h"
#include "channel/PatchFiles.h"

using namespace ambrelt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TIniFile ini = ParseIni(bytes, "fuzz.patch", [](const TDiagnostic&) {});
  const uint8_t fileFlags = ParsePatchType(ReadText(ini, "Patch", "PatchType", ""));
  for (int n = 0; n < 64; ++n) {
    const std::string section = "Channel" + std::to_string(n);
    if (!SectionExists(ini, section)) break;
    const TChannelRecord record = ReadChannel(ini, section, fileFlags, {});
    // Bits 4 to 7 of the flags are never set.
    if (record.PatchFlags & 0xF0) std::abort();
  }

  // A value that reads as an integer reads the same after a decimal round trip.
  if (const std::optional<int32_t> value = ParseIniInteger(bytes)) {
    if (ParseIniInteger(std::to_string(*value)) != value) std::abort();
  }
  return 0;
}
