// Lint: the plug-in's own reading of "UserMode.ini" and the patch files,
// with a sink that keeps what they report, then the checks of each entry.
#include "host/lint/Lint.h"

#include <algorithm>
#include <map>
#include <vector>

#include "channel/PatchFiles.h"
#include "host/tuning/ChannelList.h"
#include "host/entries/EntryChecks.h"
#include "host/entries/PatchSources.h"
#include "host/os/HostError.h"
#include "host/os/HostFiles.h"
#include "host/os/HostSystem.h"
#include "host/text/Words.h"
#include "host/tuning/PsiScanner.h"

namespace ambrelt::host {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LittleMark[] = {0xFF, 0xFE};
constexpr uint8_t kUtf16BigMark[] = {0xFE, 0xFF};

template <size_t N>
bool StartsWith(const uint8_t* bytes, size_t size, const uint8_t (&mark)[N]) {
  return size >= N && std::equal(mark, mark + N, bytes);
}

// What a text editor may have put at the start of the file that the plug-in's
// 8-bit reader takes for text; empty when nothing.
std::string EncodingProblem(const std::string& path) {
  if (!FileExists(path) || DirectoryExists(path)) return {};
  uint8_t start[3] = {};
  size_t size = 0;
  try {
    InputFile file(path);
    for (size_t got = 1; got > 0 && size < sizeof start; size += got) got = file.Read(start + size, sizeof start - size);
  } catch (const HostError&) {
    return {};  // the loader reports what cannot be read
  }
  if (StartsWith(start, size, kUtf8Mark))
    return "starts with a UTF-8 byte-order mark: the plug-in reads it as part of the first line, so a section "
           "header there is no section; save the file without the mark";
  if (StartsWith(start, size, kUtf16LittleMark) || StartsWith(start, size, kUtf16BigMark))
    return "is UTF-16 text: the plug-in reads 8-bit text and finds no section in it; save the file as 8-bit "
           "(ANSI) text";
  return {};
}

// The elementary streams of every PMT of the recording at path, by PID.
std::map<uint16_t, ElementaryStream> StreamsOf(const std::string& path) {
  InputFile input(path);
  PsiScanner scanner(/*withSdt=*/false);
  const ScanEnd end = ScanPackets(input, kPsiScanLimit, [&](uint8_t* packet) {
    scanner.Push(packet);
    return !scanner.Complete();
  });
  if (!scanner.PatSeen()) throw HostError(NoPatMessage(path, end));
  std::map<uint16_t, ElementaryStream> streams;
  for (const Programme& programme : scanner.Tables().Programmes)
    for (const ElementaryStream& stream : programme.Streams) streams.emplace(stream.Pid, stream);
  return streams;
}

// An aspect keyword on an entry whose VPID the recording shows as video the
// patcher cannot edit; empty when it can, or when the recording does not say.
std::string OtherVideoWarning(const TChannelRecord& entry, const std::map<uint16_t, ElementaryStream>& streams,
                              const std::string& recording) {
  if (!(entry.PatchFlags & kPatchAspectMask)) return {};
  const auto stream = streams.find(entry.VPID);
  if (stream == streams.end() || stream->second.IsMpegVideo) return {};
  return KeywordsText(entry.PatchFlags & kPatchAspectMask) + " edits nothing: VPID " + PidText(entry.VPID) + " is " +
         stream->second.Codec + " in " + recording + ", and 16:9 and 4:3 reach MPEG-2 sequence headers only";
}

}  // namespace


LintReport Lint(const LintOptions& options) {
  LintReport report;
  std::optional<TChannelRecord> channel;
  if (!options.Channel.empty()) channel = ReadListedChannel(ParseChannelChoice(options.Channel));

  std::vector<std::string> paths = options.Files;
  if (paths.empty()) {
    report.Config = ResolveConfigDir(options.ProgramDir, report.ConfigDiagnostics);
    const std::string& directory = report.Config->Directory;
    paths = PatchFilesIn(directory);
    if (paths.empty())
      report.Warnings.push_back("no *" + std::string(kPatchFileExtension) + " file in " + directory +
                                ": the plug-in loads nothing");
  }

  // Files lint does not read through are reported after the others: entries refer to the loaded files by index.
  std::vector<std::string> texts;
  std::vector<LintFile> notRead;
  for (const std::string& path : paths) {
    // The plug-in's loader reads a file whole before its text ends at the first NUL byte.
    const std::string reason = OverLimitReason(path);
    if (reason.empty()) texts.push_back(path);
    else notRead.push_back(LintFile{path, {TDiagnostic{path, 0, reason}}});
  }
  const PatchEntries loaded = LoadEntries(texts);
  for (const PatchSourceFile& file : loaded.Files) {
    report.Files.push_back(LintFile{file.Path, file.Diagnostics});
    const std::string encoding = EncodingProblem(file.Path);
    std::vector<TDiagnostic>& diagnostics = report.Files.back().Diagnostics;
    if (!encoding.empty()) diagnostics.insert(diagnostics.begin(), TDiagnostic{file.Path, 0, encoding});
  }
  report.Files.insert(report.Files.end(), notRead.begin(), notRead.end());
  for (const PatchEntry& loadedEntry : loaded.Entries) {
    LintEntry entry;
    entry.File = loadedEntry.File;
    entry.Section = loadedEntry.Section;
    entry.Line = loadedEntry.Line;
    entry.Record = loadedEntry.Record;
    entry.Warnings = EntryWarnings(loadedEntry.Record);
    report.Entries.push_back(std::move(entry));
  }
  if (!options.Recording.empty()) {
    const std::map<uint16_t, ElementaryStream> streams = StreamsOf(options.Recording);
    for (LintEntry& entry : report.Entries) {
      const std::string warning = OtherVideoWarning(entry.Record, streams, options.Recording);
      if (!warning.empty()) entry.Warnings.push_back(warning);
    }
  }
  const std::vector<TChannelRecord> records = Records(loaded);
  const std::vector<TuneResult> tunes = TuneEachEntry(records);
  for (size_t i = 0; i < report.Entries.size(); ++i) report.Entries[i].Tune = tunes[i];

  if (channel) {
    ChannelCheck check{options.Channel, *channel, {}, TuneTo(*channel, records)};
    bool anyMatch = false;
    for (const TChannelRecord& record : records) {
      check.Differences.push_back(FirstDifference(*channel, record));
      anyMatch = anyMatch || check.Differences.back().empty();
    }
    if (!anyMatch) report.Warnings.push_back("no entry matches the channel of " + options.Channel);
    report.Channel = std::move(check);
  }
  return report;
}

size_t ProblemCount(const LintReport& report) {
  size_t count = report.ConfigDiagnostics.size() + report.Warnings.size();
  for (const LintFile& file : report.Files) count += file.Diagnostics.size();
  for (const LintEntry& entry : report.Entries) count += entry.Warnings.size();
  return count;
}

}  // namespace ambrelt::host
