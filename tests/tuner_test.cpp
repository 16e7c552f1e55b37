// The channel record's layout and the rule that matches two channels.
#include "channel/UTuner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace ambrelt {
namespace {

// Writes a distinct marker into one field and finds it at the expected offset.
struct FieldCase {
  const char* name;
  // A literal number, not offsetof, so that moving a field in the record makes the test fail
  // instead of moving the expectation with it.
  size_t offset;
  // In bytes. It bounds the range that must be nonzero and also selects the expected first byte.
  size_t width;
  // Must leave no byte of its field zero, because the test tells written bytes from untouched ones
  // by that alone.
  void (*set)(TChannelRecord&);
};

// Bytes 16-17, 22-23, 25, 29 and 38-39 belong to no row, so they are expected to stay zero in
// every case. The markers of two and four bytes have a different value in each byte, which lets
// the test see their order.
const FieldCase kFields[] = {
    {"TunerType", 0, 1, [](TChannelRecord& r) { r.TunerType = 0xA1; }},
    {"Group", 1, 1, [](TChannelRecord& r) { r.Group = 0xA1; }},
    {"PatchFlags", 2, 1, [](TChannelRecord& r) { r.PatchFlags = 0xA1; }},
    {"Encrypted", 3, 1, [](TChannelRecord& r) { r.Encrypted = 0xA1; }},
    {"Frequency", 4, 4, [](TChannelRecord& r) { r.Frequency = 0x0A0B0C0D; }},
    {"Symbolrate", 8, 4, [](TChannelRecord& r) { r.Symbolrate = 0x0A0B0C0D; }},
    {"LNB", 12, 2, [](TChannelRecord& r) { r.LNB = 0x0A0B; }},
    {"PMTPID", 14, 2, [](TChannelRecord& r) { r.PMTPID = 0x0A0B; }},
    {"SatModulation", 18, 1, [](TChannelRecord& r) { r.SatModulation = 0xA1; }},
    {"AC3", 19, 1, [](TChannelRecord& r) { r.AC3 = 0xA1; }},
    {"FEC", 20, 1, [](TChannelRecord& r) { r.FEC = 0xA1; }},
    {"AudioChannel", 21, 1, [](TChannelRecord& r) { r.AudioChannel = 0xA1; }},
    {"Polarity", 24, 1, [](TChannelRecord& r) { r.Polarity = 0xA1; }},
    {"OrbitalPos", 26, 2, [](TChannelRecord& r) { r.OrbitalPos = 0x0A0B; }},
    {"LNBSelection", 28, 1, [](TChannelRecord& r) { r.LNBSelection = 0xA1; }},
    {"DiseqCValue", 30, 2, [](TChannelRecord& r) { r.DiseqCValue = 0x0A0B; }},
    {"DiseqC", 32, 1, [](TChannelRecord& r) { r.DiseqC = 0xA1; }},
    {"Language", 33, 3, [](TChannelRecord& r) { std::memcpy(r.Language, "\xA1\xA2\xA3", 3); }},
    {"APID", 36, 2, [](TChannelRecord& r) { r.APID = 0x0A0B; }},
    {"VPID", 40, 2, [](TChannelRecord& r) { r.VPID = 0x0A0B; }},
    {"StreamID", 42, 2, [](TChannelRecord& r) { r.StreamID = 0x0A0B; }},
    {"TelePID", 44, 2, [](TChannelRecord& r) { r.TelePID = 0x0A0B; }},
    {"NetworkID", 46, 2, [](TChannelRecord& r) { r.NetworkID = 0x0A0B; }},
    {"SID", 48, 2, [](TChannelRecord& r) { r.SID = 0x0A0B; }},
    {"PCRPID", 50, 2, [](TChannelRecord& r) { r.PCRPID = 0x0A0B; }},
};

TEST(TunerTest, EveryFieldSitsAtItsOffsetLittleEndian) {
  for (const FieldCase& field : kFields) {
    SCOPED_TRACE(field.name);
    // Starts from zero, so a nonzero byte afterwards comes from the one field that was set.
    TChannelRecord record{};
    field.set(record);
    unsigned char bytes[sizeof record];
    std::memcpy(bytes, &record, sizeof record);
    for (size_t i = 0; i < sizeof record; ++i) {
      const bool inside = i >= field.offset && i < field.offset + field.width;
      // Checks both directions: a zero inside the field means it is narrower or elsewhere, a
      // nonzero byte outside means it spills over. For Frequency, bytes 4 to 7 must be nonzero and
      // all others zero.
      EXPECT_EQ(inside, bytes[i] != 0) << "byte " << i;
    }
    // The lowest byte of a multi-byte value comes first.
    const unsigned char expectedFirst = field.width == 4 ? 0x0D : field.width == 2 ? 0x0B : 0xA1;
    // Language is three bytes wide and takes the 0xA1 branch too, since its marker is copied as
    // characters starting with A1.
    EXPECT_EQ(bytes[field.offset], expectedFirst);
  }
}

// The tuner constants serve as indexes into kDVBNets, so reordering either one without the other
// breaks these lookups.
TEST(TunerTest, NetworkNamesFollowTheTunerTypes) {
  EXPECT_STREQ(kDVBNets[kDvbC].Name, "DVB-C");
  EXPECT_STREQ(kDVBNets[kDvbS].Name, "DVB-S");
  EXPECT_STREQ(kDVBNets[kDvbT].Name, "DVB-T");
  EXPECT_STREQ(kDVBNets[kAtsc].Name, "ATSC");
  // The entry size is also the array's stride, so a change here would move every entry after the
  // first.
  EXPECT_EQ(sizeof(TNetData), 20u);
}

// Fills the fields that the cases below vary one at a time. The identifiers differ from 1 and the
// polarity from 0, the values those cases assign, so each assignment is a real change. Everything
// else stays zero.
TChannelRecord Channel(uint8_t tuner, int32_t frequency) {
  TChannelRecord record{};
  record.TunerType = tuner;
  record.Frequency = frequency;
  record.Symbolrate = 27500;
  record.Polarity = 1;
  record.StreamID = 1051;
  record.SID = 28006;
  record.PMTPID = 100;
  record.VPID = 110;
  return record;
}

struct MatchCase {
  const char* name;
  TChannelRecord a;
  // Receives a copy of a, so a row states just the difference; an empty body leaves the two
  // records identical.
  void (*change)(TChannelRecord& b);
  bool expected;
};

// The distance between these extremes does not fit in 32 bits: kMax - kMin wraps to -1 and kMin -
// kMax to 1, and either would pass as being within 2.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// For satellite the tolerance includes its ends: 11951 and 11955 match 11953, while 11950 and
// 11956 do not. The other tuner types need the exact frequency. Zero is an ordinary frequency, not
// a wildcard: it matches -2 but not 11953.
const MatchCase kMatches[] = {
    {"identical satellite", Channel(kDvbS, 11953), [](TChannelRecord&) {}, true},
    {"satellite +2", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Frequency += 2; }, true},
    {"satellite -2", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Frequency -= 2; }, true},
    {"satellite +3", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Frequency += 3; }, false},
    {"satellite -3", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Frequency -= 3; }, false},
    {"satellite symbol rate", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Symbolrate = 22000; }, false},
    {"satellite polarity", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.Polarity = 0; }, false},
    {"cable +1", Channel(kDvbC, 346000), [](TChannelRecord& b) { b.Frequency += 1; }, false},
    {"terrestrial -1", Channel(kDvbT, 506000), [](TChannelRecord& b) { b.Frequency -= 1; }, false},
    {"atsc +1", Channel(kAtsc, 57), [](TChannelRecord& b) { b.Frequency += 1; }, false},
    {"cable ignores symbol rate and polarity", Channel(kDvbC, 346000),
     [](TChannelRecord& b) { b.Symbolrate = 6900; b.Polarity = 0; }, true},
    {"tuner differs", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.TunerType = kDvbC; }, false},
    {"stream id differs", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.StreamID = 1; }, false},
    {"service differs", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.SID = 1; }, false},
    {"PMT PID differs", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.PMTPID = 1; }, false},
    {"video PID differs", Channel(kDvbS, 11953), [](TChannelRecord& b) { b.VPID = 1; }, false},
    {"fields outside the rule", Channel(kDvbS, 11953),
     [](TChannelRecord& b) {
       // All these changes share one row because it expects a match, which fails if any single one
       // of them counts. A patch entry with its own flags and audio PID can therefore still match
       // its channel.
       b.APID = 1; b.AC3 = 1; b.PCRPID = 1; b.NetworkID = 1; b.OrbitalPos = 1; b.Language[0] = 'd';
       b.PatchFlags = 0x0F; b.Group = 3; b.LNB = 9750; b.TelePID = 5; b.Reserved16[0] = 7;
     },
     true},
    {"satellite frequency reset to 0", Channel(kDvbS, 0), [](TChannelRecord& b) { b.Frequency = 11953; }, false},
    {"satellite near 0", Channel(kDvbS, 0), [](TChannelRecord& b) { b.Frequency = -2; }, true},
    {"satellite extremes", Channel(kDvbS, kMax), [](TChannelRecord& b) { b.Frequency = kMin; }, false},
    {"satellite extremes reversed", Channel(kDvbS, kMin), [](TChannelRecord& b) { b.Frequency = kMax; }, false},
    {"satellite at the top", Channel(kDvbS, kMax), [](TChannelRecord& b) { b.Frequency = kMax - 2; }, true},
    {"satellite at the bottom", Channel(kDvbS, kMin), [](TChannelRecord& b) { b.Frequency = kMin + 2; }, true},
    {"cable extremes", Channel(kDvbC, kMin), [](TChannelRecord& b) { b.Frequency = kMax; }, false},
};

TEST(TunerTest, ChannelsMatchFollowsTheRule) {
  for (const MatchCase& test : kMatches) {
    SCOPED_TRACE(test.name);
    TChannelRecord b = test.a;
    test.change(b);
    // The records are compared in this order only, so a case that depends on the order needs a
    // second row, as the satellite extremes have.
    EXPECT_EQ(ChannelsMatch(test.a, b), test.expected);
  }
}

}  // namespace
}  // namespace ambrelt
