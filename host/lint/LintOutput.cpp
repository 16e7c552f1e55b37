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

std::string TuneText(const LintReport& report, const TuneResult& tune) {
  if (tune.Pids.Count == 0) return "a tune registers no PID: nothing is patched";
  std::string text = "a tune registers " + PidsText(tune.Pids);
  if (tune.Active) text += "; the plug-in applies " + EntryName(report.Loaded, *tune.Active);
  if (tune.WaitForPesStart) text += "; packets are marked scrambled until the first clean PES start";
  return text;
}

nlohmann::json DiagnosticsJson(const std::vector<TDiagnostic>& diagnostics) {
  nlohmann::json list = nlohmann::json::array();
  // Three name and value pairs in braces become one JSON object. The list starts as an array, so
  // no diagnostics gives [] and not null.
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
      const PatchEntry& loaded = report.Loaded.Entries[i];
      if (loaded.File != f) continue;
      entries.push_back(i);
      for (const std::string& warning : report.Entries[i].Warnings)
        lines.push_back({file.Path, loaded.Line, "warning: [" + loaded.Section + "] " + warning});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const TDiagnostic& a, const TDiagnostic& b) { return a.Line < b.Line; });
    for (const TDiagnostic& d : lines) text += DiagnosticLine(d);
    text += file.Path + ": " + std::to_string(entries.size()) + " entr" + (entries.size() == 1 ? "y" : "ies") + "\n";
    for (size_t i : entries) {
      const PatchEntry& e = report.Loaded.Entries[i];
      const std::string keywords = KeywordsText(e.Record.PatchFlags);
      text += "  [" + e.Section + "] line " + std::to_string(e.Line) + ": " + ChannelText(e.Record) + ", keywords " +
              (keywords.empty() ? "none" : keywords) + "\n      " + TuneText(report, report.Entries[i].Tune) + "\n";
    }
  }
  if (report.Channel) {
    const ChannelCheck& check = *report.Channel;
    text += "channel " + check.Source + ": " + ChannelText(check.Channel) + "\n";
    const std::vector<Difference>& differences = check.Differences.Differences;
    for (size_t i = 0; i < differences.size(); ++i) {
      const std::string where = EntryName(report.Loaded, i);
      text += differences[i].Text.empty() ? "  matches: " + where + "\n"
                                          : "  differs: " + where + ": " + differences[i].Text + "\n";
    }
    const std::optional<size_t> nearest = check.Differences.Nearest;
    if (!check.Tune.Active && nearest && !differences[*nearest].Text.empty())
      text += "  nearest: " + EntryName(report.Loaded, *nearest) + ": " + differences[*nearest].Text + "\n";
    text += "  " + TuneText(report, check.Tune) + "\n";
  }
  for (const std::string& warning : report.Warnings) text += "warning: " + warning + "\n";
  const size_t problems = ProblemCount(report);
  text += problems == 0 ? "no problems found\n" : Counted(problems, "problem", "problems") + " found\n";
  return text;
}

nlohmann::json LintJson(const LintReport& report) {
  // Built by moving each part into place: a patch file of many entries makes a large document.
  nlohmann::json document = nlohmann::json::object();
  // Set to null first so that the key is there even when files were named and no directory was
  // chosen; "channel" below works the same way. nlohmann::json sorts an object's keys, so the
  // order of these assignments does not show in the output.
  document["config"] = nullptr;
  if (report.Config)
    document["config"] = ConfigJson(*report.Config);
  document["config_diagnostics"] = DiagnosticsJson(report.ConfigDiagnostics);
  nlohmann::json files = nlohmann::json::array();
  for (const LintFile& file : report.Files) {
    nlohmann::json entry = nlohmann::json::object();
    entry["path"] = file.Path;
    entry["diagnostics"] = DiagnosticsJson(file.Diagnostics);
    // Present even for a file without entries; the loop below appends to it.
    entry["entries"] = nlohmann::json::array();
    files.push_back(std::move(entry));
  }
  for (size_t i = 0; i < report.Entries.size(); ++i) {
    const PatchEntry& e = report.Loaded.Entries[i];
    nlohmann::json entry = nlohmann::json::object();
    entry["section"] = e.Section;
    entry["line"] = e.Line;
    entry["record"] = ChannelJson(e.Record);
    entry["keywords"] = KeywordsText(e.Record.PatchFlags);
    entry["tune"] = TuneJson(report.Loaded, report.Entries[i].Tune);
    entry["warnings"] = report.Entries[i].Warnings;
    // e.File indexes the array directly, which works because report.Files begins with the loaded
    // files in the loader's order. This has to happen before files is moved into the document.
    files[e.File]["entries"].push_back(std::move(entry));
  }
  document["files"] = std::move(files);
  document["channel"] = nullptr;
  if (report.Channel) {
    const EntryDifferences& differences = report.Channel->Differences;
    nlohmann::json entries = nlohmann::json::array();
    for (size_t i = 0; i < differences.Differences.size(); ++i) {
      nlohmann::json entry = EntryJson(report.Loaded, i);
      entry["matches"] = differences.Differences[i].Text.empty();
      entry["first_difference"] = differences.Differences[i].Text;
      entries.push_back(std::move(entry));
    }
    nlohmann::json nearest = nullptr;
    // nearest stays null when the tune follows an entry, or when the comparison names no nearest
    // one.
    if (!report.Channel->Tune.Active && differences.Nearest) {
      nearest = EntryJson(report.Loaded, *differences.Nearest);
      nearest["first_difference"] = differences.Differences[*differences.Nearest].Text;
    }
    nlohmann::json channel = nlohmann::json::object();
    channel["source"] = report.Channel->Source;
    channel["record"] = ChannelJson(report.Channel->Channel);
    channel["entries"] = std::move(entries);
    channel["tune"] = TuneJson(report.Loaded, report.Channel->Tune);
    channel["nearest"] = std::move(nearest);
    document["channel"] = std::move(channel);
  }
  document["warnings"] = report.Warnings;
  // The same count that ends the text output, so both forms agree on whether there were problems.
  document["problems"] = ProblemCount(report);
  return document;
}

}  // namespace ambrelt::host
