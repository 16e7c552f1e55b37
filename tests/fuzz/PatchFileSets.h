// The patch-file directories the exports fuzzer offers the plug-in, and what
// the plug-in must load from each: the fuzzer's own account of the entries,
// written down by hand, not read back through the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrelt::fuzz {

// The fields of a patch entry (or of a tuned channel) that the matching rule,
// the selection and the packet patcher look at.
struct ModelEntry {
  uint8_t TunerType;
  int32_t Frequency;
  int32_t Symbolrate;
  uint8_t Polarity;
  uint16_t StreamID;
  uint16_t SID;
  uint16_t PMTPID;
  uint16_t VPID;
  uint16_t APID;
  uint8_t AC3;
  uint8_t Flags;  // PatchFlags
};

struct PatchFile {
  std::string Name;
  std::string Bytes;
};

// Where the directory lies: the per-user folder the patch files are read from,
// or, when that folder cannot be made, the host's program directory.
enum class SetPlace { kUserFolder, kProgramFolder };

struct PatchFileSet {
  const char* Name;
  SetPlace Place;
  std::vector<PatchFile> Files;
  std::vector<std::string> Directories;  // entries named like patch files that are folders
  std::vector<ModelEntry> Expected;      // the patch list, in load order
};

const std::vector<PatchFileSet>& PatchFileSets();

// Every distinct channel the sets describe, for building tune reports.
std::vector<ModelEntry> BaseChannels();

}  // namespace ambrelt::fuzz
