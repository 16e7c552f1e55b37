// UTuner: the 52-byte channel record the host reports, its patch flags, the
// network-type table and the rule that decides whether two records name one channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrelt {

// Network types, the values of TChannelRecord::TunerType.
enum TDVBNetType : uint8_t { kDvbC = 0, kDvbS = 1, kDvbT = 2, kAtsc = 3 };
constexpr uint8_t kTunerTypeCount = 4;

// PatchFlags bits, each set by one keyword of a patch file's "PatchType".
constexpr uint8_t kPatchAspect16x9 = 0x01;       // "16:9"
constexpr uint8_t kPatchAspect4x3 = 0x02;        // "4:3" (16:9 wins when both are set)
constexpr uint8_t kPatchAc3Pes = 0x04;           // "AC3PES"
constexpr uint8_t kPatchScrambledFlag = 0x08;    // "SCRAMBLEDFLAG"
constexpr uint8_t kPatchAspectMask = kPatchAspect16x9 | kPatchAspect4x3;

// AC3 byte: low nibble 1 means the audio stream is AC-3; a nonzero high
// nibble keeps the aspect keywords from registering the video PID.
constexpr uint8_t kAc3LowNibbleMask = 0x0F;
constexpr uint8_t kAc3HighNibbleMask = 0xF0;
constexpr uint8_t kAc3IsAc3 = 0x01;

// Satellite frequencies of one channel may differ by this much in either direction.
constexpr int64_t kSatelliteFrequencyTolerance = 2;

#pragma pack(push, 1)
// The channel record exchanged with the host: packed, little-endian, 52 bytes.
// Reserved bytes are never written by the patch-file loader and never read.
struct TChannelRecord {
  uint8_t TunerType;      // TDVBNetType
  uint8_t Group;
  uint8_t PatchFlags;     // kPatch* bits of a loaded entry; not interpreted in a host record
  uint8_t Encrypted;
  int32_t Frequency;
  int32_t Symbolrate;
  uint16_t LNB;           // LNB local-oscillator frequency
  uint16_t PMTPID;
  uint8_t Reserved16[2];
  uint8_t SatModulation;
  uint8_t AC3;            // see kAc3* above
  uint8_t FEC;            // the patch file's value plus one
  uint8_t AudioChannel;
  uint8_t Reserved22[2];
  uint8_t Polarity;       // satellite: 0 horizontal, 1 vertical
  uint8_t Reserved25;
  uint16_t OrbitalPos;
  uint8_t LNBSelection;   // key "LNB-Selection"
  uint8_t Reserved29;
  uint16_t DiseqCValue;
  uint8_t DiseqC;
  char Language[3];       // not terminated; unused positions are zero
  uint16_t APID;
  uint8_t Reserved38[2];
  uint16_t VPID;
  uint16_t StreamID;      // transport_stream_id
  uint16_t TelePID;
  uint16_t NetworkID;
  uint16_t SID;           // service (programme) id
  uint16_t PCRPID;
};
#pragma pack(pop)

constexpr size_t kChannelRecordSize = 52;
static_assert(sizeof(TChannelRecord) == kChannelRecordSize, "the host's record is 52 bytes");
static_assert(offsetof(TChannelRecord, Frequency) == 4);
static_assert(offsetof(TChannelRecord, LNB) == 12);
static_assert(offsetof(TChannelRecord, SatModulation) == 18);
static_assert(offsetof(TChannelRecord, Polarity) == 24);
static_assert(offsetof(TChannelRecord, OrbitalPos) == 26);
static_assert(offsetof(TChannelRecord, DiseqCValue) == 30);
static_assert(offsetof(TChannelRecord, Language) == 33);
static_assert(offsetof(TChannelRecord, APID) == 36);
static_assert(offsetof(TChannelRecord, VPID) == 40);
static_assert(offsetof(TChannelRecord, PCRPID) == 50);

// Per-type network data; the plug-in reads nothing from it but the name.
struct TNetData {
  uint8_t Bytes[20];
};

struct TDVBNet {
  TNetData Data;
  const char* Name;
};

// Indexed by TunerType: "DVB-C", "DVB-S", "DVB-T", "ATSC".
extern const TDVBNet kDVBNets[kTunerTypeCount];

// True when b describes the channel a: same tuner type, stream, service,
// PMT and video PIDs, and a frequency that matches (within the satellite
// tolerance, with equal symbol rate and polarity, when a is a satellite
// channel; exactly otherwise). a is the current channel.
bool ChannelsMatch(const TChannelRecord& a, const TChannelRecord& b);

}  // namespace ambrelt
