// DVB text (the service and provider names of the SDT) as UTF-8. Its first
// byte may name a character table: none means the default Latin table
// (ISO/IEC 6937 with the euro sign); 0x01-0x0B and 0x10 name ISO 8859
// parts, 0x11 two-byte UCS-2, 0x15 UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ambrelt::host {

// Always valid UTF-8: a character a table lacks, a table the host does not
// read (Korean, Chinese, an encoding_type_id) and broken UTF-8 come out as
// U+FFFD. The control codes of the text (emphasis on and off) are dropped;
// its line break becomes a space, as a name shows on one line.
std::string DvbTextToUtf8(std::span<const uint8_t> text);

}  // namespace ambrelt::host
