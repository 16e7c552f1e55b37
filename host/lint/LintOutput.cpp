// Lint's words and JSON from one report.
#include "host/lint/LintOutput.h"

#include <algorithm>

#include "host/entries/EntryChecks.h"
#include "host/text/Words.h"

namespace ambrelt::host {

namespace {

std::string Where(const std::string& file, int line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

std::string DiagnosticLine(const TDiagnostic& d) { return Where(d.File, d.Line) + ": " + d.Reason + "\n"; }

std::string PidsText(const PidSet& pids) {
  std::string text;
  for (uint32_t i = 0; i < pids.Count; ++i) text.append(i ? ", " : "").append(PidText(pids.Pids[i]));
  return text;
}

std::string EntryName(const LintReport& report, size_t index) {
  const LintEntry& e = report.Entries[index];
  return report.Files[e.File].Path + " [" + e.Section + "]";
}

std::string TuneText(const LintReport& report, const TuneResult& tune) {
  if (tune.Pids.Count == 0) return "a tune registers no PID: nothing is patched";
  std::string text = "a tune registers " + PidsText(tune.Pids);
  if (tune.Active) text += "; the patcher follows " + EntryName(report, *tune.Active);
  if (tune.WaitForPesStart) text += "; packets are marked scrambled until the first clean PES start";
  return text;
}

nlohmann::json PidsJson(const PidSet& pids) { return std::vector<uint16_t>(pids.Pids, pids.Pids + pids.Count); }

nlohmann::json TuneJson(const LintReport& report, const TuneResult& tune) {
  nlohmann::json active = nullptr;
  if (tune.Active)
    active = {{"file", report.Files[report.Entries[*tune.Active].File].Path},
              {"section", report.Entries[*tune.Active].Section}};
  return {{"pids", PidsJson(tune.Pids)}, {"active", active}, {"wait_for_pes_start", tune.WaitForPesStart}};
}

nlohmann::json DiagnosticsJson(const std::vector<TDiagnostic>& diagnostics) {
  nlohmann::json list = nlohmann::json::array();
  for (const TDiagnostic& d : diagnostics) list.push_back({{"file", d.File}, {"line", d.Line}, {"reason", d.Reason}});
  return list;
}

}  // namespace

std::string LintText(const LintReport& report) {
  std::string text;
  if (report.Config)
    text += "configuration directory " + report.Config->Directory + ": " + report.Config->Why + "\n";
  for (const TDiagnostic& d : report.ConfigDiagnostics) text += DiagnosticLine(d);
  for (size_t f = 0; f < report.Files.size(); ++f) {
    const LintFile& file = report.Files[f];
    // The file's own diagnostics and its entries' warnings, by line.
    std::vector<TDiagnostic> lines = file.Diagnostics;
    std::vector<size_t> entries;
    for (size_t i = 0; i < report.Entries.size(); ++i) {
      if (report.Entries[i].File != f) continue;
      entries.push_back(i);
      for (const std::string& warning : report.Entries[i].Warnings)
        lines.push_back({file.Path, report.Entries[i].Line, "warning: [" + report.Entries[i].Section + "] " + warning});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const TDiagnostic& a, const TDiagnostic& b) { return a.Line < b.Line; });
    for (const TDiagnostic& d : lines) text += DiagnosticLine(d);
    text += file.Path + ": " + std::to_string(entries.size()) + " entr" + (entries.size() == 1 ? "y" : "ies") + "\n";
    for (size_t i : entries) {
      const LintEntry& e = report.Entries[i];
      const std::string keywords = KeywordsText(e.Record.PatchFlags);
      text += "  [" + e.Section + "] line " + std::to_string(e.Line) + ": " + ChannelText(e.Record) + ", keywords " +
              (keywords.empty() ? "none" : keywords) + "\n      " + TuneText(report, e.Tune) + "\n";
    }
  }
  if (report.Channel) {
    const ChannelCheck& check = *report.Channel;
    text += "channel " + check.Source + ": " + ChannelText(check.Channel) + "\n";
    for (size_t i = 0; i < check.Differences.size(); ++i) {
      const LintEntry& e = report.Entries[i];
      const std::string where = Where(report.Files[e.File].Path, e.Line) + " [" + e.Section + "]";
      text += check.Differences[i].empty() ? "  matches: " + where + "\n"
                                           : "  differs: " + where + ": " + check.Differences[i] + "\n";
    }
    text += "  " + TuneText(report, check.Tune) + "\n";
  }
  for (const std::string& warning : report.Warnings) text += "warning: " + warning + "\n";
  const size_t problems = ProblemCount(report);
  text += problems == 0 ? "no problems found\n" : std::to_string(problems) + " problem(s) found\n";
  return text;
}

nlohmann::json LintJson(const LintReport& report) {
  // Built by moving each part into place: a patch file of many entries makes a large document.
  nlohmann::json document = nlohmann::json::object();
  document["config"] = nullptr;
  if (report.Config)
    document["config"] = ConfigJson(*report.Config);
  document["config_diagnostics"] = DiagnosticsJson(report.ConfigDiagnostics);
  nlohmann::json files = nlohmann::json::array();
  for (const LintFile& file : report.Files) {
    nlohmann::json entry = nlohmann::json::object();
    entry["path"] = file.Path;
    entry["diagnostics"] = DiagnosticsJson(file.Diagnostics);
    entry["entries"] = nlohmann::json::array();
    files.push_back(std::move(entry));
  }
  for (const LintEntry& e : report.Entries) {
    nlohmann::json entry = nlohmann::json::object();
    entry["section"] = e.Section;
    entry["line"] = e.Line;
    entry["record"] = ChannelJson(e.Record);
    entry["keywords"] = KeywordsText(e.Record.PatchFlags);
    entry["tune"] = TuneJson(report, e.Tune);
    entry["warnings"] = e.Warnings;
    files[e.File]["entries"].push_back(std::move(entry));
  }
  document["files"] = std::move(files);
  document["channel"] = nullptr;
  if (report.Channel) {
    nlohmann::json entries = nlohmann::json::array();
    for (size_t i = 0; i < report.Channel->Differences.size(); ++i)
      entries.push_back({{"file", report.Files[report.Entries[i].File].Path},
                         {"section", report.Entries[i].Section},
                         {"matches", report.Channel->Differences[i].empty()},
                         {"first_difference", report.Channel->Differences[i]}});
    nlohmann::json channel = nlohmann::json::object();
    channel["source"] = report.Channel->Source;
    channel["record"] = ChannelJson(report.Channel->Channel);
    channel["entries"] = std::move(entries);
    channel["tune"] = TuneJson(report, report.Channel->Tune);
    document["channel"] = std::move(channel);
  }
  document["warnings"] = report.Warnings;
  document["problems"] = ProblemCount(report);
  return document;
}

}  // namespace ambrelt::host
