// Lint's view of one entry: its warnings, the first field that keeps it from
// a channel, and the PIDs a tune to each entry registers.
#include "host/entries/EntryChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/entries/EntryTunes.h"
#include "support/SampleChannel.h"

namespace ambrelt::host {
namespace {

using ::testing::HasSubstr;

// Video on PID 110, audio on 120, at 11953 on satellite.
TChannelRecord Channel() { return testing::SatelliteChannel(); }

// PatchEntry takes the APID before the VPID, the reverse of the order here, so keep the swap when
// changing either call.
TChannelRecord With(uint8_t flags, uint8_t ac3, uint16_t vpid = 110, uint16_t apid = 120) {
  return testing::PatchEntry(Channel(), flags, ac3, apid, vpid);
}

// The expected words are fragments, so a case fixes the reason and its numbers but not the whole
// sentence. AC3 0x10 is the value that breaks two rules at once: its low nibble is 0, which rules
// out AC3PES, and its high nibble is 1, which rules out the aspect edit. Both reasons then share
// one warning, whereas a missing keyword and Frequency 0 give two.
TEST(HostEntryChecksTest, Warnings) {
  struct Case {
    const char* Name;
    TChannelRecord Entry;
    std::vector<std::string> Words;  // one warning each, in order; none for a working entry
  };
  const Case cases[] = {
      {"working aspect", With(kPatchAspect16x9, 0), {}},
      {"working AC3PES", With(kPatchAc3Pes, 0x01), {}},
      {"working scrambled, APID only", With(kPatchScrambledFlag, 0, 0, 120), {}},
      {"no keywords", With(0, 0x01), {"no PatchType keyword"}},
      {"AC3PES with low nibble 0, alone", With(kPatchAc3Pes, 0x00),
       {"registers no PID and can never do anything: AC3PES needs AC3 with low nibble 1, and AC3 is 0 (0x00)"}},
      {"AC3PES with low nibble 2 beside a working aspect", With(kPatchAc3Pes | kPatchAspect4x3, 0x02),
       {"AC3PES needs AC3 with low nibble 1, and AC3 is 2 (0x02)"}},
      {"AC3PES with an invalid APID", With(kPatchAc3Pes, 0x01, 110, 0x1FFF), {"APID 8191 is no valid PID"}},
      {"aspect kept back by the high nibble", With(kPatchAspect16x9, 0x10),
       {"can never do anything: 16:9 edits nothing: AC3 0x10 has a nonzero high nibble"}},
      {"aspect with the high nibble, video through SCRAMBLEDFLAG", With(kPatchAspect16x9 | kPatchScrambledFlag, 0x10),
       {}},
      {"aspect with VPID 0", With(kPatchAspect4x3, 0, 0), {"4:3 edits nothing: VPID 0 is no valid PID"}},
      {"both reasons in one sentence", With(kPatchAspect16x9 | kPatchAc3Pes, 0x10),
       {"can never do anything: AC3PES needs AC3 with low nibble 1, and AC3 is 16 (0x10): the audio is not relabelled; "
        "16:9 edits nothing: AC3 0x10 has a nonzero high nibble"}},
      {"scrambled without a valid PID", With(kPatchScrambledFlag, 0, 0, 0),
       {"SCRAMBLEDFLAG marks nothing: neither VPID 0 nor APID 0 is a valid PID"}},
      {"Frequency 0", [] { TChannelRecord e = With(kPatchAspect16x9, 0); e.Frequency = 0; return e; }(),
       {"Frequency is 0 (missing, or still a comment)"}},
      {"no keywords and Frequency 0", [] { TChannelRecord e = With(0, 0); e.Frequency = 0; return e; }(),
       {"no PatchType keyword", "Frequency is 0"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> warnings = EntryWarnings(c.Entry);
    // Must be an ASSERT: the loop below indexes Words by the number of warnings, and a surplus
    // warning would read past its end.
    ASSERT_EQ(warnings.size(), c.Words.size()) << c.Name << ": " << ::testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); ++i) EXPECT_THAT(warnings[i], HasSubstr(c.Words[i])) << c.Name;
  }
}

TEST(HostEntryChecksTest, FrequencyZeroThatAppliedSaysWhyAndNeverThatItCannot) {
  TChannelRecord entry = With(kPatchAspect16x9, 0);
  entry.Frequency = 0;
  const std::vector<std::string> warnings = EntryWarnings(entry, /*applied=*/true);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("applied here only because this run was tuned without a frequency"));
  EXPECT_THAT(warnings[0], Not(HasSubstr("no tuned channel has it")));
}

// Some cases change two fields to fix which one is reported: with SID 1 and Frequency 0 the SID is
// named, and with another tuner type and SID 1 the tuner type is. The satellite tolerance is tried
// at its edge on both sides, 2 passing and 3 failing.
TEST(HostEntryChecksTest, FirstDifferenceFollowsTheRule) {
  struct Case {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*Change)(TChannelRecord& entry);
    const char* Words;  // "" for a match
  };
  const Case cases[] = {
      {"same", [](TChannelRecord&) {}, ""},
      {"audio differs only", [](TChannelRecord& e) { e.APID = 99, e.AC3 = 1; }, ""},
      {"2 above", [](TChannelRecord& e) { e.Frequency += 2; }, ""},
      {"2 below", [](TChannelRecord& e) { e.Frequency -= 2; }, ""},
      {"3 above", [](TChannelRecord& e) { e.Frequency += 3; }, "Frequency 11956 is 3 away from 11953; satellite allows 2"},
      {"3 below", [](TChannelRecord& e) { e.Frequency -= 3; }, "Frequency 11950 is 3 away from 11953"},
      {"tuner type first", [](TChannelRecord& e) { e.TunerType = kDvbC, e.SID = 1; },
       "TunerType 0 (DVB-C) differs from the channel's 1 (DVB-S)"},
      {"stream id before SID", [](TChannelRecord& e) { e.StreamID = 7, e.SID = 1; }, "StreamID 7 differs"},
      {"SID", [](TChannelRecord& e) { e.SID = 1, e.Frequency = 0; }, "SID 1 differs from the channel's 28006"},
      {"PMT PID", [](TChannelRecord& e) { e.PMTPID = 101; }, "PMTPID 101"},
      {"video PID", [](TChannelRecord& e) { e.VPID = 0; }, "VPID 0"},
      {"symbol rate", [](TChannelRecord& e) { e.Symbolrate = 22000; }, "Symbolrate 22000 differs from the channel's 27500"},
      {"polarity", [](TChannelRecord& e) { e.Polarity = 1; }, "Polarity v differs from the channel's h"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that changes do not add up from one to the next.
    TChannelRecord entry = Channel();
    c.Change(entry);
    const std::string difference = FirstDifference(Channel(), entry);
    // Ties the explanation to the matching rule itself: the text is empty exactly when
    // ChannelsMatch accepts the entry. A field added to one function and not the other shows up
    // here once a case changes it.
    EXPECT_EQ(difference.empty(), ChannelsMatch(Channel(), entry)) << c.Name;
    if (*c.Words == '\0')
      EXPECT_EQ(difference, "") << c.Name;
    else
      EXPECT_THAT(difference, HasSubstr(c.Words)) << c.Name;
  }
}

// A difference of 1 would pass on satellite, where 2 is allowed, but is reported for DVB-T.
TEST(HostEntryChecksTest, FrequencyIsExactOffSatellite) {
  TChannelRecord channel = Channel(), entry = Channel();
  channel.TunerType = entry.TunerType = kDvbT;
  entry.Frequency += 1;
  entry.Symbolrate = 1;  // not compared off satellite
  EXPECT_EQ(FirstDifference(channel, entry), "Frequency 11954 differs from the channel's 11953; DVB-T allows no difference");
  // Back at 11953 the entry still has Symbolrate 1, so the empty result also proves that the
  // symbol rate is ignored here.
  entry.Frequency -= 1;
  EXPECT_EQ(FirstDifference(channel, entry), "");
}

// The grouped walk must choose exactly what the plug-in's walk over the whole list chooses.
TEST(HostEntryChecksTest, TuneEachEntryEqualsAWalkOverTheWholeList) {
  std::vector<TChannelRecord> list;
  const uint8_t flagSets[] = {0, kPatchAspect16x9, kPatchAc3Pes, kPatchScrambledFlag, kPatchAc3Pes | kPatchAspect4x3};
  // The fixed seed makes the list the same on each run, so a failing index can be looked up again.
  unsigned seed = 7;
  // Unsigned arithmetic wraps without undefined behaviour. Dividing by 65536 drops the low 16
  // bits, which repeat after short periods in this kind of generator.
  auto next = [&](unsigned range) { return (seed = seed * 1103515245u + 12345u) / 65536u % range; };
  for (int i = 0; i < 400; ++i) {
    TChannelRecord r = Channel();
    r.TunerType = static_cast<uint8_t>(next(3));  // cable, satellite, terrestrial
    // Nine neighbouring values, 11950 to 11958, make satellite matches overlap without being
    // transitive: 11950 matches 11952 and 11952 matches 11954, but 11950 does not match 11954. A
    // grouping that treats matching entries as one closed set would therefore choose wrongly.
    r.Frequency = 11950 + static_cast<int32_t>(next(9));
    r.Symbolrate = next(2) ? 27500 : 22000;
    r.Polarity = static_cast<uint8_t>(next(2));
    r.SID = static_cast<uint16_t>(1 + next(2));
    r.APID = static_cast<uint16_t>(next(12));  // 0 is invalid; repeats are common
    // Gives 0x10, 0 and 1 about equally often, so each nibble rule both passes and fails within
    // the list.
    r.AC3 = static_cast<uint8_t>(next(3) == 0 ? 0x10 : next(2));
    r.PatchFlags = flagSets[next(5)];
    list.push_back(r);
  }
  const std::vector<TuneResult> grouped = TuneEachEntry(list);
  ASSERT_EQ(grouped.size(), list.size());
  size_t nonEmpty = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const TuneResult whole = TuneTo(list[i], list);
    // The counts must agree before the PIDs are compared, because the loop reads as many from both
    // results as the whole walk found.
    ASSERT_EQ(grouped[i].Pids.Count, whole.Pids.Count) << i;
    for (uint32_t k = 0; k < whole.Pids.Count; ++k) EXPECT_EQ(grouped[i].Pids.Pids[k], whole.Pids.Pids[k]) << i;
    EXPECT_EQ(grouped[i].Active, whole.Active) << i;
    EXPECT_EQ(grouped[i].WaitForPesStart, whole.WaitForPesStart) << i;
    nonEmpty += whole.Pids.Count > 0;
  }
  // Two empty results would also be equal, so more than 100 of the 400 entries must register a PID
  // for the comparison to mean anything.
  EXPECT_GT(nonEmpty, list.size() / 4);  // the table exercises real selections
}

}  // namespace
}  // namespace ambrelt::host
