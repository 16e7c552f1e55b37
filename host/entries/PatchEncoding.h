// What a text editor may have done to a patch file that the plug-in's 8-bit
// reader cannot see through: a UTF-8 byte-order mark, UTF-16 text.
#pragma once

#include <string>

namespace ambrelt::host {

// "is UTF-16 text: …" for the file at path, as the end of a sentence that
// starts with its name; empty when its start looks like 8-bit text, or it
// cannot be read (the loader says so itself).
std::string EncodingProblem(const std::string& path);

}  // namespace ambrelt::host
