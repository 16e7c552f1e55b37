// The INI format of "UserMode.ini" and the patch files: one parser over the
// bytes of a file, and the reads with their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "channel/Diagnostics.h"

namespace ambrelt {

// One non-empty, non-comment line of a section, trimmed.
struct TIniEntry {
  bool IsKey;         // the line held '='; a line without one only makes its section exist
  std::string Name;   // before the first '=', trimmed; the whole line when !IsKey
  std::string Value;  // after the first '=', trimmed, case and quotes kept
  int Line;           // 1-based
};

struct TIniSection {
  std::string Name;  // between the brackets, trimmed
  int Line;          // of the header
  std::vector<TIniEntry> Entries;
};

// A position in TIniFile::Sections. Being a type of our own, it keeps the
// library code instantiated for the name index out of the plug-in's exports.
struct TIniPosition {
  size_t Index;
};

struct TIniFile {
  std::string FileName;               // for diagnostics only
  std::vector<TIniSection> Sections;  // every header in file order; reads see the last of a name
  // Upper-cased name -> the last section of that name.
  std::unordered_map<std::string, TIniPosition> Visible;
};

// The text ends at the first zero byte; lines end at CR, LF or CR LF; each is
// trimmed of bytes up to 0x20; lines starting with ';' and lines before the
// first header are skipped.
TIniFile ParseIni(std::string_view bytes, std::string fileName = {}, const TDiagnosticSink& sink = {});

// Reads the file whole, as bytes. A file that does not exist reads as empty;
// nullopt when it exists but cannot be read.
std::optional<TIniFile> LoadIniFile(const std::string& path, const TDiagnosticSink& sink = {});

// Section and key names compare case-insensitively.
bool SameName(std::string_view a, std::string_view b);

// The last section of that name, whether or not it holds anything; null when none.
const TIniSection* VisibleSection(const TIniFile& ini, std::string_view section);

// The last key of that name in the visible section; null when there is none.
const TIniEntry* FindKey(const TIniFile& ini, std::string_view section, std::string_view key);

// True when the visible section of that name holds at least one entry.
bool SectionExists(const TIniFile& ini, std::string_view section);

// The value of the last such key in the visible section, or fallback when the
// section or the key is missing. An empty value is returned as it is.
std::string ReadText(const TIniFile& ini, std::string_view section, std::string_view key, std::string_view fallback);

// The value as an integer (see ParseIniInteger); fallback when the section or
// the key is missing, the value is empty, or it is no valid integer.
int32_t ReadInteger(const TIniFile& ini, std::string_view section, std::string_view key, int32_t fallback,
                    const TDiagnosticSink& sink = {});

}  // namespace ambrelt
