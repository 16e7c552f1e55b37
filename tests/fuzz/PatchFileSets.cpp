// The exports fuzzer's patch-file directories: well-formed files written from
// a table, faulty ones written by hand, each with the entries they must give.
#include "PatchFileSets.h"

#include <cstdio>
#include <string>

namespace ambrelt::fuzz {
namespace {

constexpr uint8_t kCable = 0, kSatellite = 1, kTerrestrial = 2, kAtsc = 3;

// A channel section of a generated file: the entry it must load as (Flags
// already holding the file's own keywords) and the PatchType text written.
struct ChannelText {
  ModelEntry Entry;
  const char* PatchType;
};

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%X", value);
  return text;
}

std::string SectionText(int n, const ChannelText& channel) {
  const ModelEntry& e = channel.Entry;
  std::string text = "[Channel" + std::to_string(n) + "]\r\n";
  auto key = [&text](const char* name, const std::string& value) { text += std::string(name) + "=" + value + "\r\n"; };
  key("TunerType", std::to_string(e.TunerType));
  key("Frequency", std::to_string(e.Frequency));
  key("Symbolrate", std::to_string(e.Symbolrate));
  // A satellite channel's polarity is a letter; any other a number.
  key("Polarity", e.TunerType == kSatellite ? (e.Polarity ? "v" : "h") : std::to_string(e.Polarity));
  key("StreamID", std::to_string(e.StreamID));
  key("SID", std::to_string(e.SID));
  key("PMTPID", Hex(e.PMTPID));  // the "$" form, as users write it
  key("VPID", std::to_string(e.VPID));
  key("APID", std::to_string(e.APID));
  key("AC3", std::to_string(e.AC3));
  key("PatchType", channel.PatchType);
  return text;
}

PatchFile GeneratedFile(const char* name, const char* filePatchType, const std::vector<ChannelText>& channels) {
  std::string text = std::string("[Patch]\r\nPatchType=") + filePatchType + "\r\n";
  for (size_t n = 0; n < channels.size(); ++n) text += SectionText(static_cast<int>(n), channels[n]);
  return {name, text};
}

void Append(std::vector<ModelEntry>& entries, const std::vector<ChannelText>& channels) {
  for (const ChannelText& channel : channels) entries.push_back(channel.Entry);
}

// Entry fields: tuner, frequency, symbol rate, polarity, stream id, SID, PMT PID, VPID, APID, AC3, flags.
const ModelEntry kSatOne{kSatellite, 11954, 27500, 1, 1, 100, 0x80, 0x100, 0x101, 0x01, 0};

PatchFileSet BasicSet() {
  ModelEntry satNoFlags = kSatOne;
  ModelEntry satMain = kSatOne;
  satMain.Flags = 0x05;
  const std::vector<ChannelText> one = {
      {satNoFlags, ""},
      {satMain, "16:9,AC3PES"},
      {{kCable, 330000, 6900, 0, 2, 200, 0x90, 0x200, 0x201, 0x00, 0x02}, "4:3"},
      {{kTerrestrial, 522000, 22000, 0, 3, 300, 0xA0, 0x300, 0x301, 0x11, 0x09}, "SCRAMBLEDFLAG,16:9"},
      // A high AC3 nibble keeps "16:9" from registering the video PID: the first
      // adds nothing, the second only its audio PID, and becomes the active one.
      {{kCable, 346000, 6900, 0, 6, 210, 0x91, 0x2A0, 0x2A1, 0x10, 0x01}, "16:9"},
      {{kCable, 346000, 6900, 0, 6, 210, 0x91, 0x2A0, 0x2A2, 0x11, 0x05}, "16:9,AC3PES"},
  };
  // The file-level SCRAMBLEDFLAG applies to every channel of the second file.
  ModelEntry satHighNibble = kSatOne;
  satHighNibble.APID = 0x102, satHighNibble.AC3 = 0x10, satHighNibble.Flags = 0x09;
  ModelEntry satInvalidApid = kSatOne;
  satInvalidApid.Frequency = 11956, satInvalidApid.APID = 0x1FFF, satInvalidApid.Flags = 0x0C;
  const std::vector<ChannelText> two = {
      {satHighNibble, "16:9"},
      {{kAtsc, 57000, 22000, 0, 4, 400, 0xB0, 0x400, 0x400, 0x01, 0x0F}, "16:9,4:3,ac3pes"},
      {satInvalidApid, "AC3PES"},
  };
  PatchFileSet set{"basic", SetPlace::kUserFolder, {}, {}, {}};
  set.Files = {GeneratedFile("One.patch", "", one), GeneratedFile("two.PATCH", "SCRAMBLEDFLAG", two)};
  Append(set.Expected, one);
  Append(set.Expected, two);
  return set;
}

// Ten entries of one channel with distinct audio PIDs: the ninth PID is dropped.
PatchFileSet ManySet() {
  std::vector<ChannelText> channels;
  for (uint16_t n = 0; n < 10; ++n)
    channels.push_back({{kCable, 100, 6900, 0, 5, 1, 0x20, 0x50, static_cast<uint16_t>(0x60 + n), 0x01, 0x08}, ""});
  channels.push_back({{kCable, 100, 6900, 0, 5, 2, 0x21, 0, 0x70, 0x00, 0x08}, ""});
  PatchFileSet set{"many", SetPlace::kUserFolder, {}, {}, {}};
  set.Files = {GeneratedFile("many.patch", "SCRAMBLEDFLAG", channels)};
  Append(set.Expected, channels);
  return set;
}

PatchFileSet FaultySet() {
  PatchFileSet set{"faulty", SetPlace::kUserFolder, {}, {"f.patch"}, {}};
  set.Files = {
      // Channel2 after a gap is never read; hex forms are numbers.
      {"a-gap.patch",
       "[Patch]\nPatchType=SCRAMBLEDFLAG\n[Channel0]\nTunerType=0\nFrequency=330000\nSID=7\nVPID=$1FF\n"
       "APID=0x200\nPatchType=4:3\n[Channel2]\nTunerType=0\nFrequency=330000\nSID=8\nVPID=300\nPatchType=16:9\n"},
      // No section header closes: nothing is read.
      {"b-junk.patch", std::string("[Channel0\r\nVPID=1\n\x01\x02=\xff\n\x7f", 24)},
      // Numbers with trailing text take their defaults; only the low 16 bits of
      // APID stay; "V" is not vertical; a blank after a comma ends a keyword.
      {"c-badnums.patch",
       "[Channel0]\nTunerType=1\nFrequency=11954 ; MHz\nPolarity=V\nVPID=511 ; video\nAPID=65537\nAC3=0x21\n"
       "PatchType=ac3pes, 16:9\nSID=+12\nSymbolrate=27500\n"},
      {"d-empty.patch", ""},
      // A header with nothing below it does not exist, so neither channel is read.
      {"e-header-only.patch", "[Channel0]\n[Channel1]\nVPID=5\nPatchType=16:9\n"},
      // A line without '=' makes the section exist: an entry with every default.
      {"g-nokeys.patch", "[Channel0]\nno equals sign\n"},
      // Only the last section of a name is visible.
      {"h-dup.patch",
       "[Channel0]\nVPID=100\nPatchType=16:9\nTunerType=2\nFrequency=5\n"
       "[channel0]\nVPID=200\nTunerType=2\nFrequency=5\nPatchType=16:9\n"},
      // Hidden: never loaded, although it would register.
      {".hidden.patch", "[Channel0]\nTunerType=2\nFrequency=5\nVPID=300\nPatchType=SCRAMBLEDFLAG\n"},
      {"not-a-patch.txt", "[Channel0]\nTunerType=2\nFrequency=5\nVPID=300\nPatchType=SCRAMBLEDFLAG\n"},
  };
  set.Expected = {
      {kCable, 330000, 22000, 0, 0, 7, 0, 511, 0x200, 0x00, 0x0A},
      {kSatellite, 0, 27500, 0, 0, 12, 0, 0, 1, 0x21, 0x04},
      {kSatellite, 0, 22000, 0, 0, 0, 0, 0, 0, 0x00, 0x00},
      {kTerrestrial, 5, 22000, 0, 0, 0, 0, 200, 0, 0x00, 0x01},
  };
  return set;
}

// The user folder cannot be made, so the program directory is read.
PatchFileSet ProgramFolderSet() {
  const std::vector<ChannelText> channels = {
      {{kTerrestrial, 600000, 22000, 0, 9, 9, 0x30, 0x900, 0x901, 0x01, 0x06}, "AC3PES,4:3"},
  };
  PatchFileSet set{"program-folder", SetPlace::kProgramFolder, {}, {}, {}};
  set.Files = {GeneratedFile("program.patch", "", channels)};
  Append(set.Expected, channels);
  return set;
}

}  // namespace

const std::vector<PatchFileSet>& PatchFileSets() {
  static const std::vector<PatchFileSet> sets = {
      {"none", SetPlace::kUserFolder, {}, {}, {}}, BasicSet(), ManySet(), FaultySet(), ProgramFolderSet(),
  };
  return sets;
}

std::vector<ModelEntry> BaseChannels() {
  std::vector<ModelEntry> channels{ModelEntry{}};
  for (const PatchFileSet& set : PatchFileSets())
    for (const ModelEntry& entry : set.Expected) channels.push_back(entry);
  return channels;
}

}  // namespace ambrelt::fuzz
