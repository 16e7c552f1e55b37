// The words every command prints a value with, in text and in JSON: PIDs,
// hex bytes, the tuner type, the polarity, patch keywords and the channel
// record. One form per field, so `play`, `probe` and `lint` say a thing alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel/UTuner.h"

namespace ambrelt::host {

// "0x1F": a byte users know in hex (stream ids, stream types, AC3).
std::string Hex8(uint8_t value);
// "0x01FF": a PID or another 16-bit value users know in hex.
std::string Hex16(uint16_t value);
// "511 (0x01FF)": a PID as people read it, decimal as the patch file writes it.
std::string PidText(uint16_t pid);

// "DVB-S", or "type 7" outside the tuner table.
std::string TunerTypeName(uint8_t tunerType);
// The tuner type a command-line name means, in any case ("dvb-s" is DVB-S);
// none for a name outside the table.
std::optional<uint8_t> TunerTypeNamed(const std::string& name);
// The names the command line takes, lower case, in the tuner table's order:
// "dvb-c", "dvb-s", "dvb-t", "atsc".
std::vector<std::string> TunerTypeOptionNames();
// "dvb-c, dvb-s, dvb-t or atsc".
std::string TunerTypeChoices();

// The unit of Frequency as the viewer reports it for the tuner type, with an
// example: "MHz, as 11954" on satellite, "kHz, as 346000" on cable.
std::string FrequencyUnit(uint8_t tunerType);
// "1 programme", "2 programmes".
std::string Counted(uint64_t n, const std::string& one, const std::string& many);
// The unit alone: "MHz", "kHz", "the viewer's units".
std::string FrequencyUnitName(uint8_t tunerType);

// "h" or "v", as the patch file writes Polarity; another value as its number.
std::string PolarityName(uint8_t polarity);

// "AC3PES,16:9": the keywords of PatchFlags in the keyword table's order; "" for none.
std::string KeywordsText(uint8_t patchFlags);

// "DVB-S, Frequency 11954, Symbolrate 22000, Polarity h, StreamID 1, SID 100
// (0x0064), PMTPID …, AC3 1": the fields the matching rule compares and the PIDs.
std::string ChannelText(const TChannelRecord& channel);
// The same fields as one JSON object, snake_case keys, in every command.
nlohmann::json ChannelJson(const TChannelRecord& channel);

}  // namespace ambrelt::host
