// The host's one vocabulary: each field's words, and the channel record alike in text and JSON.
#include "host/text/Words.h"

#include <gtest/gtest.h>

#include "support/SampleChannel.h"

namespace ambrelt::host {
namespace {

TEST(HostWordsTest, FieldWords) {
  EXPECT_EQ(Hex8(0xBD), "0xBD");
  EXPECT_EQ(Hex16(0x1FF), "0x01FF");
  EXPECT_EQ(PidText(511), "511 (0x01FF)");
  EXPECT_EQ(KeywordsText(0), "");
  EXPECT_EQ(KeywordsText(0x0F), "16:9,4:3,AC3PES,SCRAMBLEDFLAG");
  EXPECT_EQ(PolarityName(0), "h");
  EXPECT_EQ(PolarityName(1), "v");
  EXPECT_EQ(PolarityName(7), "7");
  EXPECT_EQ(TunerTypeName(kAtsc), "ATSC");
  EXPECT_EQ(TunerTypeName(9), "type 9");
}

// The command line's tuner names and the printed ones are one table, read both ways.
TEST(HostWordsTest, TunerNamesRoundTrip) {
  for (uint8_t type = 0; type < kTunerTypeCount; ++type) {
    EXPECT_EQ(TunerTypeNamed(TunerTypeName(type)), type);
    EXPECT_EQ(TunerTypeNamed(TunerTypeOptionNames()[type]), type);
  }
  EXPECT_EQ(TunerTypeNamed("Dvb-T"), kDvbT);
  EXPECT_EQ(TunerTypeNamed("dvb-x"), std::nullopt);
  EXPECT_EQ(TunerTypeChoices(), "dvb-c, dvb-s, dvb-t or atsc");
}

TEST(HostWordsTest, ChannelRecordInTextAndJson) {
  TChannelRecord channel = testing::SatelliteChannel();
  channel.Polarity = 1;
  const nlohmann::json json = ChannelJson(channel);
  EXPECT_EQ(json["tuner_type"], "DVB-S");
  EXPECT_EQ(json["polarity"], "v");
  EXPECT_EQ(json["vpid"], channel.VPID);
  EXPECT_EQ(json["pcr_pid"], channel.PCRPID);
  const std::string text = ChannelText(channel);
  EXPECT_NE(text.find("DVB-S, Frequency " + std::to_string(channel.Frequency)), std::string::npos) << text;
  EXPECT_NE(text.find("Polarity v"), std::string::npos) << text;
  EXPECT_NE(text.find("VPID " + PidText(channel.VPID)), std::string::npos) << text;
}

}  // namespace
}  // namespace ambrelt::host
