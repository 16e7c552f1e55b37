// The patch-file loader: "*.patch" files of the configuration directory into channel records.
#include "channel/PatchFiles.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "channel/DecimalText.h"
#include "channel/IniFile.h"
#include "platform/Platform.h"

namespace ambrelt {

namespace {

constexpr const char* kPatchSection = "Patch";
constexpr const char* kChannelSectionPrefix = "Channel";  // followed by 0, 1, 2, ... in decimal
constexpr const char* kPatchTypeKey = "PatchType";
constexpr const char* kPolarityKey = "Polarity";
constexpr const char* kLanguageKey = "Language";
constexpr const char* kPolarityDefault = "h";
constexpr const char* kPolarityVertical = "v";  // exactly this, lower case
constexpr uint8_t kPolarityVerticalValue = 1;
constexpr char kPatchTypeSeparator = ',';

struct TPatchKeyword {
  std::string_view Keyword;
  uint8_t Flag;
};
// In this order: the first equal keyword sets its bit.
constexpr TPatchKeyword kPatchKeywords[] = {{"16:9", kPatchAspect16x9},
                                            {"4:3", kPatchAspect4x3},
                                            {"AC3PES", kPatchAc3Pes},
                                            {"SCRAMBLEDFLAG", kPatchScrambledFlag}};

// Narrow fields keep the low 8 or 16 bits of the 32-bit value.
uint8_t Low8(int32_t value) { return static_cast<uint8_t>(value); }
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value); }

// An integer key of a channel section, its default and how it is stored.
struct TIntegerKey {
  const char* Key;
  int32_t Default;
  void (*Store)(TChannelRecord& record, int32_t value);
};
// TunerType comes first: Polarity is read by it.
constexpr TIntegerKey kIntegerKeys[] = {
    {"TunerType", 1, [](TChannelRecord& r, int32_t v) { r.TunerType = Low8(v); }},
    {"Frequency", 0, [](TChannelRecord& r, int32_t v) { r.Frequency = v; }},
    {"Symbolrate", 22000, [](TChannelRecord& r, int32_t v) { r.Symbolrate = v; }},
    // Stored as the file's value plus one, in unsigned arithmetic so the largest value wraps.
    {"FEC", -1, [](TChannelRecord& r, int32_t v) { r.FEC = static_cast<uint8_t>(static_cast<uint32_t>(v) + 1u); }},
    {"APID", 0, [](TChannelRecord& r, int32_t v) { r.APID = Low16(v); }},
    {"VPID", 0, [](TChannelRecord& r, int32_t v) { r.VPID = Low16(v); }},
    {"PMTPID", 0, [](TChannelRecord& r, int32_t v) { r.PMTPID = Low16(v); }},
    {"PCRPID", 0, [](TChannelRecord& r, int32_t v) { r.PCRPID = Low16(v); }},
    {"AC3", 0, [](TChannelRecord& r, int32_t v) { r.AC3 = Low8(v); }},
    {"Encrypted", 0, [](TChannelRecord& r, int32_t v) { r.Encrypted = Low8(v); }},
    {"LNB-Selection", 1, [](TChannelRecord& r, int32_t v) { r.LNBSelection = Low8(v); }},
    {"LNB", 10600, [](TChannelRecord& r, int32_t v) { r.LNB = Low16(v); }},
    {"DiseqC", 0, [](TChannelRecord& r, int32_t v) { r.DiseqC = Low8(v); }},
    {"DiseqCValue", 0, [](TChannelRecord& r, int32_t v) { r.DiseqCValue = Low16(v); }},
    {"TelePID", 0, [](TChannelRecord& r, int32_t v) { r.TelePID = Low16(v); }},
    {"SID", 0, [](TChannelRecord& r, int32_t v) { r.SID = Low16(v); }},
    {"StreamID", 0, [](TChannelRecord& r, int32_t v) { r.StreamID = Low16(v); }},
    {"NetworkID", 0, [](TChannelRecord& r, int32_t v) { r.NetworkID = Low16(v); }},
    {"SatModulation", 0, [](TChannelRecord& r, int32_t v) { r.SatModulation = Low8(v); }},
    {"Group", 0, [](TChannelRecord& r, int32_t v) { r.Group = Low8(v); }},
    {"AudioChannel", 0, [](TChannelRecord& r, int32_t v) { r.AudioChannel = Low8(v); }},
    {"OrbitalPos", 0, [](TChannelRecord& r, int32_t v) { r.OrbitalPos = Low16(v); }},
};

uint8_t KeywordFlag(std::string_view piece) {
  // The reader's name comparison upper-cases ASCII letters only, as PatchType does.
  for (const TPatchKeyword& keyword : kPatchKeywords)
    if (SameName(piece, keyword.Keyword)) return keyword.Flag;
  return 0;
}

uint8_t ReadPatchType(const TIniFile& ini, std::string_view section, const TDiagnosticSink& sink) {
  const TIniEntry* entry = FindKey(ini, section, kPatchTypeKey);
  if (!entry) return 0;
  return ParsePatchType(entry->Value, [&](std::string_view piece) {
    const bool blankAtAnEnd = piece.front() == ' ' || piece.back() == ' ';
    Report(sink, ini.FileName, entry->Line,
           std::string("PatchType piece \"")
               .append(piece)
               .append(blankAtAnEnd ? "\" has a blank beside a comma and sets nothing"
                                    : "\" is no known keyword and is ignored"));
  });
}

bool IsKnownKey(std::string_view name) {
  for (const TIntegerKey& key : kIntegerKeys)
    if (SameName(name, key.Key)) return true;
  return SameName(name, kPolarityKey) || SameName(name, kLanguageKey) || SameName(name, kPatchTypeKey);
}

bool HasChannelPrefix(std::string_view name) {
  const std::string_view prefix = kChannelSectionPrefix;
  return name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// Sections and keys that the load never looked at. Hidden and empty sections
// the reader reports already.
void ReportUnread(const TIniFile& ini, int channelCount, const TDiagnosticSink& sink) {
  std::vector<const TIniSection*> read{VisibleSection(ini, kPatchSection)};
  for (int n = 0; n < channelCount; ++n) read.push_back(VisibleSection(ini, ChannelSectionName(n)));
  // A set: a file of many channel sections is checked in time linear in its size.
  const std::unordered_set<const TIniSection*> wasRead(read.begin(), read.end());
  for (const TIniSection& section : ini.Sections) {
    if (section.Entries.empty() || VisibleSection(ini, section.Name) != &section) continue;
    if (!wasRead.count(&section)) {
      const std::string unread = "section [" + section.Name + "] is never read";
      Report(sink, ini.FileName, section.Line,
             HasChannelPrefix(section.Name) ? unread + ": the channels stop at the first missing number, [" +
                                                  ChannelSectionName(channelCount) + "]"
                                            : unread);
      continue;
    }
    const bool isPatch = &section == read.front();
    for (const TIniEntry& entry : section.Entries) {
      const bool known = isPatch ? SameName(entry.Name, kPatchTypeKey) : IsKnownKey(entry.Name);
      if (entry.IsKey && !known) Report(sink, ini.FileName, entry.Line, "unknown key " + entry.Name + " is ignored");
    }
  }
}

}  // namespace

std::string ChannelSectionName(int number) { return kChannelSectionPrefix + DecimalText(number); }

std::optional<TIniFile> LoadPatchFile(const std::string& path, std::vector<TChannelRecord>& entries,
                                      const TDiagnosticSink& sink) {
  std::optional<TIniFile> ini = LoadIniFile(path, sink);
  if (!ini) return ini;
  const uint8_t fileFlags = ReadPatchType(*ini, kPatchSection, sink);
  int count = 0;
  for (; SectionExists(*ini, ChannelSectionName(count)); ++count)
    entries.push_back(ReadChannel(*ini, ChannelSectionName(count), fileFlags, sink));
  if (sink) ReportUnread(*ini, count, sink);
  return ini;
}

TChannelRecord ReadChannel(const TIniFile& ini, const std::string& section, uint8_t fileFlags,
                           const TDiagnosticSink& sink) {
  TChannelRecord record{};  // the reserved bytes stay zero
  for (const TIntegerKey& key : kIntegerKeys) key.Store(record, ReadInteger(ini, section, key.Key, key.Default, sink));

  if (record.TunerType == kDvbS) {
    const std::string polarity = ReadText(ini, section, kPolarityKey, kPolarityDefault);
    record.Polarity = polarity == kPolarityVertical ? kPolarityVerticalValue : 0;
    // "H" reads as horizontal, as meant: only what reads otherwise than it looks is reported.
    if (sink && polarity != kPolarityVertical && !SameName(polarity, kPolarityDefault))
      Report(sink, ini.FileName, FindKey(ini, section, kPolarityKey)->Line,
             "Polarity \"" + polarity + "\" reads as horizontal: only a lower-case v means vertical");
  } else
    record.Polarity = Low8(ReadInteger(ini, section, kPolarityKey, 0, sink));

  const std::string language = ReadText(ini, section, kLanguageKey, "");
  std::memcpy(record.Language, language.data(), std::min(language.size(), sizeof record.Language));

  record.PatchFlags = fileFlags | ReadPatchType(ini, section, sink);
  return record;
}

uint8_t ParsePatchType(std::string_view text, const std::function<void(std::string_view piece)>& ignored) {
  uint8_t flags = 0;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(kPatchTypeSeparator, start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    const uint8_t flag = KeywordFlag(piece);
    if (flag == 0 && !piece.empty() && ignored) ignored(piece);
    flags |= flag;
    start = end + 1;
  }
  return flags;
}

std::vector<TChannelRecord> LoadPatchFiles(const std::string& directory, const TDiagnosticSink& sink) {
  std::vector<TChannelRecord> entries;
  if (directory.empty()) return entries;
  std::string prefix = directory;
  if (prefix.back() != platform::kPathSeparator) prefix += platform::kPathSeparator;
  for (const std::string& name : platform::ListFiles(directory, kPatchFileExtension)) {
    const std::string path = prefix + name;
    try {
      LoadPatchFile(path, entries, sink);
    } catch (...) {
      // The file is abandoned here and the next one read; a sink that fails
      // again while hearing of it is not allowed to end the load.
      try {
        Report(sink, path, 0, "reading stopped by a failure; the channels before it are kept");
      } catch (...) {
      }
    }
  }
  return entries;
}

}  // namespace ambrelt
