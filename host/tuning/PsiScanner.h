// The recording's own tables: the PAT, every PMT and the SDT's service names,
// read with libdvbpsi from the packets pushed in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/os/ByteStreams.h"
#include "host/tuning/GuideAspect.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

// How far into a recording the PAT and the PMT are looked for.
constexpr uint64_t kPsiScanLimit = uint64_t{64} << 20;

// One elementary stream as its PMT entry describes it.
struct ElementaryStream {
  uint16_t Pid = 0;
  uint8_t StreamType = 0;
  std::string Codec;         // a name for people: "MPEG-2 video", "AC-3 audio", ...
  bool IsVideo = false;      // MPEG-1, MPEG-2, H.264, HEVC or VVC video: what a viewer reports as VPID
  bool IsMpegVideo = false;  // MPEG-1 or MPEG-2 video: what the aspect patch edits
  bool IsAudio = false;
  bool IsAc3 = false;        // the PMT says AC-3 (stream type or descriptor)
  bool IsEac3 = false;       // the PMT says E-AC-3
  bool IsMpegAudio = false;  // stream type 0x03 or 0x04: MPEG audio, as the PMT says (the payloads may say otherwise)
  std::string Language;      // from the language descriptor; empty when none
};

struct Programme {
  uint16_t Sid = 0;
  uint16_t PmtPid = 0;
  bool PmtSeen = false;
  uint16_t PcrPid = 0;
  std::vector<ElementaryStream> Streams;  // in PMT order
  std::string ServiceName;                // from the SDT; empty when none was seen
  std::string ProviderName;
  std::optional<GuideVideo> Guide;        // the EIT's present event's video component; none when not seen
};

struct StreamPsi {
  bool PatSeen = false;
  uint16_t StreamId = 0;             // the PAT's transport_stream_id
  std::vector<Programme> Programmes;  // in PAT order, without the network entry
  bool SdtSeen = false;
};

// Feeds packets to libdvbpsi: the first PAT, then the PMT of each of its
// programmes, and (when asked) the SDT of this transport stream and its
// EIT present/following, for what the present event says of the picture. A packet
// costs the same however many programmes the PAT lists. A programme's
// Streams are those of its latest PMT: a PMT whose content changes is read
// again, with or without a new version number.
class PsiScanner {
 public:
  explicit PsiScanner(bool withSdt);
  ~PsiScanner();
  PsiScanner(const PsiScanner&) = delete;
  PsiScanner& operator=(const PsiScanner&) = delete;

  // One 188-byte packet starting with the sync byte.
  void Push(uint8_t* packet);
  // The programmes (indices in Tables().Programmes) whose PMT came or changed
  // since the last call, in the order it happened; a programme may repeat.
  std::vector<size_t> TakeChangedProgrammes();
  // What was decoded so far, service names merged in.
  StreamPsi Result() const;
  // The same without the service names, not copied.
  const StreamPsi& Tables() const;
  bool PatSeen() const;
  bool PmtSeen(uint16_t sid) const;
  // The PAT's PID, or one its programmes' PMTs are looked for on. Inline:
  // probe asks it of every packet.
  bool ReadsPid(uint16_t pid) const { return read_[pid & kPidMask] != 0; }
  // The same for every PID at once: kPidCount bytes, nonzero for a PID read;
  // valid as long as the scanner.
  const uint8_t* PidsRead() const { return read_; }
  // From now on the PATs after the first are read too, for PatChanged.
  void WatchPatChanges();
  // With WatchPatChanges: a PAT after the first named another transport
  // stream id, or (in one section) other programmes or PMT PIDs. The tables
  // stay the first PAT's; a new scanner reads the new ones.
  bool PatChanged() const;
  // The PAT, every PMT and, when asked for, the SDT have been seen.
  bool Complete() const;
  // The PAT and every PMT have been seen, whether or not the SDT has.
  bool ProgrammesComplete() const;

  struct Decoders;

 private:
  std::unique_ptr<Decoders> decoders_;
  const uint8_t* read_;  // decoders_'s table of the PIDs read, kPidCount entries
};

// Where a scan over the packets of a source ended.
struct ScanEnd {
  uint64_t Scanned = 0;  // bytes looked at
  uint64_t Read = 0;     // bytes read: those and the tail too short for a packet
  bool AtEnd = false;    // the source ended before the limit or the stop
  uint64_t Packets = 0;  // packets handed to the callback
  // Of those, packets whose follower starts with a sync byte too, or that end
  // the bytes read: a 0x47 in a text file is no packet.
  uint64_t Confirmed = 0;
};

// Calls onPacket with each packet (found by its sync byte) of the first limit
// bytes of input until it returns false or the input ends. position, when
// given, holds the input offset of the packet during each call.
ScanEnd ScanPackets(ByteSource& input, uint64_t limit, const std::function<bool(uint8_t* packet)>& onPacket,
                    uint64_t* position = nullptr);

// The message for a stream without a PAT in what was scanned; for one in
// which no packet was confirmed (none, or only stray 0x47 bytes), NoPacketMessage.
std::string NoPatMessage(const std::string& name, const ScanEnd& end);
// What a scan read: "the stream", or "its first 64 MiB".
std::string ScannedWhere(const ScanEnd& end);

// "NAME: no transport packet found [in N bytes] (...): not a recording the
// host can read": empty files, partial packets, text.
std::string NoPacketMessage(const std::string& name, std::optional<uint64_t> bytes = std::nullopt);

}  // namespace ambrelt::host
