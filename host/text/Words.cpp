// The host's one vocabulary for values.
#include "host/text/Words.h"

#include <cstdio>
#include <utility>

namespace ambrelt::host {

namespace {

// A value other than these two has no letter, and PolarityName prints its number.
constexpr uint8_t kPolarityHorizontal = 0;
constexpr uint8_t kPolarityVertical = 1;

// ASCII lower case, whatever the locale says.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Works on its own copy, so the caller's string keeps its case; bytes outside A to Z pass through
// unchanged.
std::string LowerCase(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

}  // namespace

std::string Hex8(uint8_t value) {
  // The longest result, "0xFF", takes five bytes with its NUL.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string Hex16(uint16_t value) {
  // "0xFFFF" and its NUL take seven of the eight bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string PidText(uint16_t pid) { return std::to_string(pid) + " (" + Hex16(pid) + ")"; }

std::string TunerTypeName(uint8_t tunerType) {
  // The range check comes first because the type indexes kDVBNets directly.
  return tunerType < kTunerTypeCount ? kDVBNets[tunerType].Name : "type " + std::to_string(tunerType);
}

std::optional<uint8_t> TunerTypeNamed(const std::string& name) {
  // The index in kDVBNets is itself the tuner type, so the position of the match is the answer.
  // Both sides are lowered, so neither the user's case nor the table's matters.
  for (uint8_t type = 0; type < kTunerTypeCount; ++type)
    if (LowerCase(name) == LowerCase(kDVBNets[type].Name)) return type;
  return std::nullopt;
}

std::vector<std::string> TunerTypeOptionNames() {
  std::vector<std::string> names;
  for (uint8_t type = 0; type < kTunerTypeCount; ++type) names.push_back(LowerCase(kDVBNets[type].Name));
  return names;
}

std::string TunerTypeChoices() {
  const std::vector<std::string> names = TunerTypeOptionNames();
  std::string text;
  // The first name gets no separator and the last gets " or ": four names join as "a, b, c or d",
  // two as "a or b".
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

std::string PolarityName(uint8_t polarity) {
  if (polarity == kPolarityHorizontal) return "h";
  if (polarity == kPolarityVertical) return "v";
  return std::to_string(polarity);
}

// The order of kNames decides the text, not the bit values: 16:9 comes before AC3PES when both are
// set. Bits outside the table are ignored.
std::string KeywordsText(uint8_t patchFlags) {
  static constexpr std::pair<uint8_t, const char*> kNames[] = {
      {kPatchAspect16x9, "16:9"}, {kPatchAspect4x3, "4:3"}, {kPatchAc3Pes, "AC3PES"}, {kPatchScrambledFlag, "SCRAMBLEDFLAG"}};
  std::string text;
  for (const auto& [flag, name] : kNames)
    if (patchFlags & flag) text.append(text.empty() ? "" : ",").append(name);
  return text;
}

std::string Counted(uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string FrequencyUnitName(uint8_t tunerType) {
  switch (tunerType) {
    case kDvbC:
    case kDvbT: return "kHz";
    case kDvbS: return "MHz";
    default: return "the viewer's units";
  }
}

std::string FrequencyUnit(uint8_t tunerType) {
  switch (tunerType) {
    case kDvbC: return "kHz, as 346000";
    case kDvbS: return "MHz, as 11954";
    case kDvbT: return "kHz, as 506000";
    // ATSC and numbers outside the tuner table end here.
    default: return "the number the viewer shows";
  }
}

// PCRPID is left out of this line; ChannelJson has it.
std::string ChannelText(const TChannelRecord& r) {
  std::string text = TunerTypeName(r.TunerType) + ", Frequency " + std::to_string(r.Frequency);
  // Symbol rate and polarity take part in the match on satellite alone.
  if (r.TunerType == kDvbS)
    text += ", Symbolrate " + std::to_string(r.Symbolrate) + ", Polarity " + PolarityName(r.Polarity);
  text += ", StreamID " + std::to_string(r.StreamID) + ", SID " + PidText(r.SID) + ", PMTPID " + PidText(r.PMTPID) +
          ", VPID " + PidText(r.VPID) + ", APID " + PidText(r.APID) + ", AC3 " + std::to_string(r.AC3);
  return text;
}

// Unlike the text, this gives symbolrate and polarity for every tuner type, so the keys are the
// same for each channel. PIDs are plain numbers, while polarity is always a string, "2" for a
// value of 2.
nlohmann::json ChannelJson(const TChannelRecord& r) {
  return {{"tuner_type", TunerTypeName(r.TunerType)},
          {"frequency", r.Frequency},
          {"symbolrate", r.Symbolrate},
          {"polarity", PolarityName(r.Polarity)},
          {"stream_id", r.StreamID},
          {"sid", r.SID},
          {"pmt_pid", r.PMTPID},
          {"pcr_pid", r.PCRPID},
          {"vpid", r.VPID},
          {"apid", r.APID},
          {"ac3", r.AC3}};
}

}  // namespace ambrelt::host
