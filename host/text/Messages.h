// What the host prints besides a command's own report: the one error line,
// notices on standard error, and the writers of standard output that every
// command's text and JSON go through.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ambrelt::host {

// The name the host gives itself in messages, and the program the plug-in
// believes loaded it.
constexpr char kProgramName[] = "ambrelt-host";

// "ambrelt-host: error: message" on standard error, one line: control
// characters in message (from a file's name, say) show as U+FFFD.
void Fail(const std::string& message);
// "ambrelt-host: message" on standard error, one line as Fail's: something the user should know.
void Notice(const std::string& message);

// The warning for a file with the undo journal of an interrupted --in-place
// run beside it: what is read from it may be half patched. owner: the user
// whose run left the journal, empty when it is the running user.
std::string HalfPatchedWarning(const std::string& file, const std::string& journal, const std::string& owner);

// Text on standard output; what names it in the error ("the summary").
// Throws HostError when it cannot be written (a full disk, a closed pipe):
// a report that did not arrive is no success.
void WriteOut(const std::string& text, const std::string& what);
// A JSON document on standard output, indented by two, one line ending it.
// Bytes that are not UTF-8 (8-bit text from a patch file or a file name)
// come out replaced, so the document is always valid.
void WriteJson(const nlohmann::json& document, const std::string& what);

}  // namespace ambrelt::host
