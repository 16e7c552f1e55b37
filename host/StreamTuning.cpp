// PAT and PMT decoding with libdvbpsi over the first blocks of the recording.
#include "host/StreamTuning.h"

#include <cstring>
#include <vector>

// clang-format off: libdvbpsi's headers rely on this order.
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
// clang-format on

#include "host/HostError.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

namespace {

// Scans the start of a recording for a PAT, then for the PMT of one programme, and fills a channel
// record from the two. TuneFromStream cuts the input into packets and pushes them into two Decoder
// objects; libdvbpsi calls OnPat and OnPmt when a table is complete, and these leave their
// findings in one shared Scan. The order matters: the PMT decoder can be attached only after OnPat
// has set the service id and the PMT PID. The Scan's flags steer the loop and afterwards choose
// the error.
constexpr uint16_t kPatPid = 0;
constexpr uint16_t kNetworkProgramNumber = 0;  // a PAT entry that points at the NIT

// Stream types of the PMT.
constexpr uint8_t kStreamTypeMpeg1Video = 0x01;
constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
constexpr uint8_t kStreamTypeAdtsAudio = 0x0F;
constexpr uint8_t kStreamTypeLatmAudio = 0x11;
constexpr uint8_t kStreamTypePrivatePes = 0x06;  // audio only with a descriptor that says so
constexpr uint8_t kStreamTypeAtscAc3 = 0x81;
constexpr uint8_t kStreamTypeAtscEac3 = 0x87;
// Descriptor tags.
constexpr uint8_t kRegistrationDescriptor = 0x05;
constexpr uint8_t kDvbAc3Descriptor = 0x6A;
constexpr uint8_t kDvbEac3Descriptor = 0x7A;
constexpr uint8_t kDvbDtsDescriptor = 0x7B;
constexpr uint8_t kDvbAacDescriptor = 0x7C;
constexpr char kAc3Registration[] = "AC-3";

// Written by the callbacks and read by the loop between packets. A vpid or apid of 0 means none
// found yet, which is unambiguous because PID 0 carries the PAT.
struct Scan {
  std::optional<uint16_t> wantedSid;
  bool patSeen = false;
  bool programFound = false;
  uint16_t streamId = 0;
  uint16_t sid = 0;
  uint16_t pmtPid = 0;
  bool pmtSeen = false;
  uint16_t pcrPid = 0;
  uint16_t vpid = 0;
  uint16_t apid = 0;
  bool ac3 = false;
};

bool HasDescriptor(const dvbpsi_pmt_es_t* es, uint8_t tag) {
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == tag) return true;
  return false;
}

bool HasAc3Registration(const dvbpsi_pmt_es_t* es) {
  // sizeof counts the terminating zero, so 5 - 1 = 4 bytes are compared. The length test comes
  // before memcmp so that a shorter descriptor is not read past its end.
  constexpr size_t kLength = sizeof kAc3Registration - 1;
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == kRegistrationDescriptor && d->i_length >= kLength &&
        std::memcmp(d->p_data, kAc3Registration, kLength) == 0)
      return true;
  return false;
}

// Narrower than IsAudio: type 0x06 with tag 0x6A is AC-3, but type 0x87, or 0x06 with tag 0x7A, is
// audio that leaves the record's AC3 at 0.
bool IsAc3(const dvbpsi_pmt_es_t* es) {
  if (es->i_type == kStreamTypeAtscAc3) return true;
  return es->i_type == kStreamTypePrivatePes && (HasDescriptor(es, kDvbAc3Descriptor) || HasAc3Registration(es));
}

bool IsAudio(const dvbpsi_pmt_es_t* es) {
  switch (es->i_type) {
    case kStreamTypeMpeg1Audio:
    case kStreamTypeMpeg2Audio:
    case kStreamTypeAdtsAudio:
    case kStreamTypeLatmAudio:
    case kStreamTypeAtscAc3:
    case kStreamTypeAtscEac3:
      return true;
    case kStreamTypePrivatePes:
      return IsAc3(es) || HasDescriptor(es, kDvbEac3Descriptor) || HasDescriptor(es, kDvbDtsDescriptor) ||
             HasDescriptor(es, kDvbAacDescriptor);
    default:
      return false;
  }
}

// The first PAT decides; a later one is just freed. With entries 0, 3 and 5 and a wanted id of 5,
// entry 0 is skipped as the network entry, 3 as not wanted, and 5 is taken; with no wanted id it
// is 3.
void OnPat(void* context, dvbpsi_pat_t* pat) {
  auto& scan = *static_cast<Scan*>(context);
  if (!scan.patSeen) {
    scan.patSeen = true;
    scan.streamId = pat->i_ts_id;
    for (const dvbpsi_pat_program_t* program = pat->p_first_program; program; program = program->p_next) {
      if (program->i_number == kNetworkProgramNumber) continue;
      if (scan.wantedSid && program->i_number != *scan.wantedSid) continue;
      scan.programFound = true;
      scan.sid = program->i_number;
      scan.pmtPid = program->i_pid;
      break;
    }
  }
  // The callback owns the table libdvbpsi hands it, so it is freed whether or not it was used.
  dvbpsi_pat_delete(pat);
}

void OnPmt(void* context, dvbpsi_pmt_t* pmt) {
  auto& scan = *static_cast<Scan*>(context);
  if (!scan.pmtSeen) {
    scan.pmtSeen = true;
    scan.pcrPid = pmt->i_pcr_pid;
    for (const dvbpsi_pmt_es_t* es = pmt->p_first_es; es; es = es->p_next) {
      // The zero tests keep the first match in PMT order. ac3 is set together with apid, so it
      // describes the chosen audio and not a later track.
      if (!scan.vpid && (es->i_type == kStreamTypeMpeg1Video || es->i_type == kStreamTypeMpeg2Video))
        scan.vpid = es->i_pid;
      if (!scan.apid && IsAudio(es)) {
        scan.apid = es->i_pid;
        scan.ac3 = IsAc3(es);
      }
    }
  }
  dvbpsi_pmt_delete(pmt);
}

// One libdvbpsi handle with one table decoder attached.
class Decoder {
 public:
  Decoder() : handle_(dvbpsi_new(nullptr, DVBPSI_MSG_NONE)) {
    if (!handle_) throw HostError("out of memory for the PSI decoder");
  }
  // A table decoder is detached before its handle is deleted, and only if its attach succeeded;
  // the PMT one stays unattached when no programme was found.
  ~Decoder() {
    if (pmt_) dvbpsi_pmt_detach(handle_);
    if (pat_) dvbpsi_pat_detach(handle_);
    dvbpsi_delete(handle_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void AttachPat(Scan& scan) { pat_ = dvbpsi_pat_attach(handle_, &OnPat, &scan); }
  void AttachPmt(Scan& scan) { pmt_ = dvbpsi_pmt_attach(handle_, scan.sid, &OnPmt, &scan); }
  void Push(uint8_t* packet) { dvbpsi_packet_push(handle_, packet); }

 private:
  dvbpsi_t* handle_;
  bool pat_ = false;
  bool pmt_ = false;
};

}  // namespace

TChannelRecord TuneFromStream(ByteSource& input, const TuningOptions& options, const std::string& name) {
  // Declared before the decoders, which keep its address for their callbacks, so it is destroyed
  // after them.
  Scan scan;
  scan.wantedSid = options.Sid;
  Decoder patDecoder;
  patDecoder.AttachPat(scan);
  Decoder pmtDecoder;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  size_t have = 0;
  uint64_t scanned = 0;
  bool atEnd = false;
  // The limit is tested only between reads, so the scan may run past it by less than one buffer.
  while (!scan.pmtSeen && !atEnd && scanned < kPsiScanLimit) {
    const size_t got = input.Read(buffer.data() + have, buffer.size() - have);
    atEnd = got == 0;
    have += got;
    size_t at = 0;
    // A packet needs its 188 bytes inside the buffer.
    while (!scan.pmtSeen && at + kPacketSize <= have) {
      // Out of step with the packets, the scan moves one byte at a time until it meets a sync
      // byte; in step, it moves 188.
      if (buffer[at] != kSyncByte) {
        ++at;
        continue;
      }
      uint8_t* packet = buffer.data() + at;
      const uint16_t pid = Pid(ConstTsPacket(packet, kPacketSize));
      if (pid == kPatPid && !scan.patSeen) {
        patDecoder.Push(packet);
        // Runs at most once, since patSeen closes this branch, and straight after the packet that
        // completed the PAT, so the very next packet can already feed the PMT decoder. PMT packets
        // that came before the PAT are passed over.
        if (scan.patSeen && scan.programFound) pmtDecoder.AttachPmt(scan);
      } else if (scan.programFound && pid == scan.pmtPid) {
        pmtDecoder.Push(packet);
      }
      at += kPacketSize;
    }
    scanned += at;
    // The tail of a split packet moves to the front for the next read to complete. A full buffer
    // of 1048576 bytes in step holds 5577 packets (1048476 bytes) and leaves 100. The tail stays
    // under 188 bytes while the scan goes on, so there is always room to read and a read of 0
    // means the end.
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  if (!scan.patSeen)
    throw HostError(name + ": no PAT in " + (atEnd ? "the stream" : "its first " + std::to_string(kPsiScanLimit >> 20) + " MiB") +
                    "; give the channel with --channel");
  if (!scan.programFound)
    throw HostError(name + ": the PAT has no programme" +
                    (options.Sid ? " with service id " + std::to_string(*options.Sid) : std::string()));
  if (!scan.pmtSeen) throw HostError(name + ": no PMT for service id " + std::to_string(scan.sid));

  TChannelRecord record{};
  record.TunerType = options.TunerType;
  record.Frequency = options.Frequency;
  record.Symbolrate = options.Symbolrate;
  record.Polarity = options.Polarity;
  record.SID = scan.sid;
  record.PMTPID = scan.pmtPid;
  record.StreamID = scan.streamId;
  record.PCRPID = scan.pcrPid;
  record.VPID = scan.vpid;
  record.APID = scan.apid;
  record.AC3 = scan.ac3 ? kAc3IsAc3 : 0;
  return record;
}

}  // namespace ambrelt::host
