// Patch files: the user's "*.patch" files that say which channels get which patch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/Diagnostics.h"
#include "channel/IniFile.h"
#include "channel/UTuner.h"

namespace ambrelt {

constexpr const char* kPatchFileExtension = ".patch";

// The flag bits (kPatch*) of a PatchType text: its comma-separated keywords,
// upper-cased and compared byte for byte, so a blank beside a comma spoils
// its piece. Each non-empty piece that sets no bit is passed to ignored.
uint8_t ParsePatchType(std::string_view text, const std::function<void(std::string_view piece)>& ignored = {});

// The record of one channel section: every key with its default and
// conversion; PatchFlags holds fileFlags and the section's own PatchType.
// Channel lists with the same keys (the substitute host's) read it too.
TChannelRecord ReadChannel(const TIniFile& ini, const std::string& section, uint8_t fileFlags,
                           const TDiagnosticSink& sink = {});

// "Channel" followed by number in decimal: the name of a channel section.
std::string ChannelSectionName(int number);

// Appends the channels of one patch file to entries: Channel0, Channel1, ...
// up to the first missing number. Returns the file as read, for where its
// sections stand; nullopt when it exists but cannot be read. May throw; the
// channels appended before stay.
std::optional<TIniFile> LoadPatchFile(const std::string& path, std::vector<TChannelRecord>& entries,
                                      const TDiagnosticSink& sink = {});

// Every channel of every patch file of directory (which ends with a
// separator), files in the order platform::ListFiles gives them (the
// directory's own on Windows, by name on POSIX), channels in number order. A
// file that fails is abandoned from that point on and the next one read. The
// sink, when given, hears what was skipped or fell back to a default.
std::vector<TChannelRecord> LoadPatchFiles(const std::string& directory, const TDiagnosticSink& sink = {});

}  // namespace ambrelt
