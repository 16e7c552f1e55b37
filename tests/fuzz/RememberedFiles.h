// The exports fuzzer's patch-file sets held in memory: the seam's file calls
// answered from what the real calls gave the first time. The sets are written
// once and never change while the fuzzer runs, so each answer stays true, and
// a reload costs the plug-in's parsing, not the file system's work.
#pragma once

namespace ambrelt::fuzz {

// From now on the plug-in's listing, reading and existence checks go through
// memory; a directory the plug-in creates is created for real.
void RememberFileCalls();

}  // namespace ambrelt::fuzz
