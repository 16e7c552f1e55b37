// The host's lines on standard error and its writers of standard output.
#include "host/text/Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/os/HostError.h"
#include "host/text/Utf8.h"

namespace ambrelt::host {

namespace {

constexpr int kJsonIndent = 2;

}  // namespace

// A message names files, channels and claims that others may name: each
// control character in it shows as U+FFFD, so no name sets the terminal's
// title or colours or starts a line of its own that seems the host's.
void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", kProgramName, PrintableText(message).c_str());
}

std::string HalfPatchedWarning(const std::string& file, const std::string& journal, const std::string& owner) {
  // Only its owner's run uses a journal: another user's run refuses it.
  const std::string whose = owner.empty() ? "an --in-place run on it" : "an --in-place run of user " + owner;
  return "warning: " + file + " has the undo journal " + journal +
         " of an interrupted --in-place run, so it may be half patched: " + whose + " puts the old bytes back first";
}

void Notice(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, PrintableText(message).c_str());
}

void WriteOut(const std::string& text, const std::string& what) {
  // Every byte, a NUL included: the text is not a C string.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw HostError("cannot write " + what + " to standard output: " + std::strerror(errno));
}

void WriteJson(const nlohmann::json& document, const std::string& what) {
  WriteOut(document.dump(kJsonIndent, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace) + "\n",
           what);
}

}  // namespace ambrelt::host
