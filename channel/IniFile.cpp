// The INI reader: parsing the bytes of a file into sections, and the reads.
#include "channel/IniFile.h"

#include <unordered_map>

#include "channel/DecimalText.h"
#include "channel/IniInteger.h"
#include "platform/AsciiCase.h"
#include "platform/Platform.h"

namespace ambrelt {

namespace {

constexpr unsigned char kLastBlankByte = 0x20;  // space; tab and control characters lie below it
constexpr char kCommentStart = ';';
constexpr char kHeaderOpen = '[';
constexpr char kHeaderClose = ']';
constexpr char kKeyValueSeparator = '=';

// The cast matters where char is signed: a byte such as 0xE4 would otherwise be negative, pass as
// blank and be trimmed off a name or value.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= kLastBlankByte; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankByte(text.back())) text.remove_suffix(1);
  return text;
}

using platform::UpperAscii;

// Takes the next line off text; a line ends at CR, at LF, or at CR LF.
std::string_view NextLine(std::string_view& text) {
  // With no break left, end is npos and substr takes the whole rest, so a last line without a
  // break is still returned.
  const size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
    return line;
  }
  // CR LF has to go as one break. Taken as two, it would add an empty line each time and the
  // reported line numbers would run ahead.
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  text.remove_prefix(end + (crlf ? 2 : 1));
  return line;
}

bool IsHeader(std::string_view line) {
  // A header needs the bracket as its last byte: "[Mode] ; note" is not one and becomes an entry
  // without '=' of the section above it.
  return line.size() >= 2 && line.front() == kHeaderOpen && line.back() == kHeaderClose;
}

TIniEntry MakeEntry(std::string_view line, int lineNumber) {
  // Only the first '=' splits, so "a=b=c" gives the name "a" and the value "b=c".
  const size_t separator = line.find(kKeyValueSeparator);
  if (separator == std::string_view::npos) return TIniEntry{false, std::string(line), {}, lineNumber};
  return TIniEntry{true, std::string(Trim(line.substr(0, separator))), std::string(Trim(line.substr(separator + 1))),
                   lineNumber};
}

// Empty headers, sections hidden by a later one of the same name, and keys
// that a later one of the same name overrides.
void ReportStructure(const TIniFile& ini, const TDiagnosticSink& sink) {
  for (const TIniSection& section : ini.Sections) {
    // Never null here, since ParseIni has indexed every section before this runs. Sections are
    // told apart by address, as their names may be equal.
    const TIniSection* visible = VisibleSection(ini, section.Name);
    // Tested first, so an empty section that is also hidden gets this one note. An empty last
    // section still hides a filled earlier one.
    if (section.Entries.empty()) {
      Report(sink, ini.FileName, section.Line,
             "header [" + section.Name + "] has nothing below it, so the section does not exist");
    } else if (visible != &section) {
      Report(
          sink, ini.FileName, section.Line,
          "section [" + section.Name + "] is hidden by the one of the same name at line " + DecimalText(visible->Line));
    }
    if (visible != &section) continue;
    std::unordered_map<std::string, const TIniEntry*> lastKey;
    for (const TIniEntry& entry : section.Entries)
      if (entry.IsKey) lastKey[UpperAscii(entry.Name)] = &entry;
    // A second walk, because which entry is the last of its name is known only after the first.
    for (const TIniEntry& entry : section.Entries) {
      if (!entry.IsKey) continue;
      const TIniEntry* last = lastKey[UpperAscii(entry.Name)];
      if (last != &entry)
        Report(sink, ini.FileName, entry.Line,
               "key " + entry.Name + " is given again at line " + DecimalText(last->Line) + ", which is the one read");
    }
  }
}

}  // namespace

TIniFile ParseIni(std::string_view bytes, std::string fileName, const TDiagnosticSink& sink) {
  TIniFile ini{std::move(fileName), {}, {}};
  const size_t zero = bytes.find('\0');
  std::string_view text = bytes.substr(0, zero);
  // Must be taken before the loop, which consumes text down to nothing.
  const bool endsInLineBreak = !text.empty() && (text.back() == '\r' || text.back() == '\n');
  int lineNumber = 1;
  // The count advances in the loop header so that skipped lines, which leave by continue, are
  // counted too.
  for (; !text.empty(); ++lineNumber) {
    const std::string_view line = Trim(NextLine(text));
    if (line.empty() || line.front() == kCommentStart) continue;
    if (IsHeader(line)) {
      // A repeated name starts a new section and is not merged into the earlier one.
      ini.Sections.push_back(TIniSection{std::string(Trim(line.substr(1, line.size() - 2))), lineNumber, {}});
      continue;
    }
    if (ini.Sections.empty()) {
      Report(sink, ini.FileName, lineNumber, "line before the first section is ignored");
      continue;
    }
    ini.Sections.back().Entries.push_back(MakeEntry(line, lineNumber));
    if (!ini.Sections.back().Entries.back().IsKey)
      Report(sink, ini.FileName, lineNumber, "line without '=' is no key; it only makes its section exist");
  }
  if (sink && zero != std::string_view::npos) {
    // The zero byte stands on the line after the last one read when that one ended with its break.
    const int zeroLine = lineNumber == 1 || endsInLineBreak ? lineNumber : lineNumber - 1;
    Report(sink, ini.FileName, zeroLine,
           "a zero byte ends the text here: the " + DecimalText(static_cast<long long>(bytes.size() - zero)) +
               " bytes from it on are not read");
  }
  // Later positions overwrite earlier ones, which makes the last section of a name the visible
  // one. An index, unlike a pointer, stays right when the TIniFile is moved or copied.
  // ReportStructure needs this map filled.
  for (size_t position = 0; position < ini.Sections.size(); ++position)
    ini.Visible[UpperAscii(ini.Sections[position].Name)] = TIniPosition{position};
  if (sink) ReportStructure(ini, sink);
  return ini;
}

std::optional<TIniFile> LoadIniFile(const std::string& path, const TDiagnosticSink& sink) {
  // A missing file gives no note and no sections, so each read from it yields its fallback.
  if (!platform::FileExists(path)) return TIniFile{path, {}, {}};
  const std::optional<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes) {
    Report(sink, path, 0, "the file could not be read");
    return std::nullopt;
  }
  return ParseIni(*bytes, path, sink);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The pointer leads into ini.Sections and holds only while ini lives and that vector is unchanged.
const TIniSection* VisibleSection(const TIniFile& ini, std::string_view section) {
  const auto found = ini.Visible.find(UpperAscii(section));
  return found == ini.Visible.end() ? nullptr : &ini.Sections[found->second.Index];
}

const TIniEntry* FindKey(const TIniFile& ini, std::string_view section, std::string_view key) {
  const TIniSection* visible = VisibleSection(ini, section);
  if (!visible) return nullptr;
  // Searched backwards so that the last key of a name wins. A key missing here is not looked for
  // in hidden sections of the same name.
  for (auto entry = visible->Entries.rbegin(); entry != visible->Entries.rend(); ++entry)
    if (entry->IsKey && SameName(entry->Name, key)) return &*entry;
  return nullptr;
}

bool SectionExists(const TIniFile& ini, std::string_view section) {
  const TIniSection* visible = VisibleSection(ini, section);
  return visible && !visible->Entries.empty();
}

std::string ReadText(const TIniFile& ini, std::string_view section, std::string_view key, std::string_view fallback) {
  const TIniEntry* entry = FindKey(ini, section, key);
  return std::string(entry ? std::string_view(entry->Value) : fallback);
}

int32_t ReadInteger(const TIniFile& ini, std::string_view section, std::string_view key, int32_t fallback,
                    const TDiagnosticSink& sink) {
  const TIniEntry* entry = FindKey(ini, section, key);
  if (!entry) return fallback;
  // Tests whether a number was parsed, not its value, so a configured 0 is returned. "12abc",
  // 3000000000 and an empty value go on to the note and the fallback, while a missing key falls
  // back silently above.
  if (const std::optional<int32_t> value = ParseIniInteger(entry->Value)) return *value;
  Report(sink, ini.FileName, entry->Line,
         "\"" + entry->Value + "\" is no valid number for " + entry->Name + "; the default " + DecimalText(fallback) +
             " is used");
  return fallback;
}

}  // namespace ambrelt
