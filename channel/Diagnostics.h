// What the readers of the configuration skipped or replaced by a default, for
// a checking tool. The plug-in passes no sink and stays silent.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace ambrelt {

struct TDiagnostic {
  std::string File;    // as the reader was given it
  int Line;            // 1-based; 0 when the note is about the file as a whole
  std::string Reason;  // one sentence for a person
};

// May be empty: then nothing is reported.
using TDiagnosticSink = std::function<void(const TDiagnostic&)>;

inline void Report(const TDiagnosticSink& sink, const std::string& file, int line, std::string reason) {
  if (sink) sink(TDiagnostic{file, line, std::move(reason)});
}

}  // namespace ambrelt
