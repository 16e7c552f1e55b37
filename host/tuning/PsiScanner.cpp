// PAT, PMT and SDT decoding with libdvbpsi, packet by packet.
#include "host/tuning/PsiScanner.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

// clang-format off: libdvbpsi's headers rely on this order.
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/dr_48.h>
// clang-format on

#include "host/os/HostError.h"
#include "host/text/DvbText.h"
#include "host/tuning/PacketStride.h"
#include "packet/TsPacket.h"

namespace ambrelt::host {

namespace {

constexpr uint16_t kPatPid = 0;
constexpr uint16_t kSdtPid = 0x11;
constexpr uint8_t kSdtActualTableId = 0x42;    // the SDT of this transport stream
constexpr uint16_t kNetworkProgramNumber = 0;  // a PAT entry that points at the NIT
constexpr size_t kScanBufferSize = size_t{1} << 20;

// Stream types of the PMT.
constexpr uint8_t kStreamTypeMpeg1Video = 0x01;
constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
constexpr uint8_t kStreamTypePrivateSections = 0x05;
constexpr uint8_t kStreamTypePrivatePes = 0x06;  // audio only with a descriptor that says so
constexpr uint8_t kStreamTypeAdtsAudio = 0x0F;
constexpr uint8_t kStreamTypeLatmAudio = 0x11;
constexpr uint8_t kStreamTypeH264Video = 0x1B;
constexpr uint8_t kStreamTypeHevcVideo = 0x24;
constexpr uint8_t kStreamTypeAtscAc3 = 0x81;
constexpr uint8_t kStreamTypeAtscEac3 = 0x87;
// Descriptor tags.
constexpr uint8_t kRegistrationDescriptor = 0x05;
constexpr uint8_t kLanguageDescriptor = 0x0A;
constexpr uint8_t kServiceDescriptor = 0x48;
constexpr uint8_t kTeletextDescriptor = 0x56;
constexpr uint8_t kSubtitlingDescriptor = 0x59;
constexpr uint8_t kDvbAc3Descriptor = 0x6A;
constexpr uint8_t kDvbEac3Descriptor = 0x7A;
constexpr uint8_t kDvbDtsDescriptor = 0x7B;
constexpr uint8_t kDvbAacDescriptor = 0x7C;
constexpr char kAc3Registration[] = "AC-3";
constexpr size_t kLanguageCodeSize = 3;

bool HasDescriptor(const dvbpsi_pmt_es_t* es, uint8_t tag) {
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == tag) return true;
  return false;
}

bool HasAc3Registration(const dvbpsi_pmt_es_t* es) {
  constexpr size_t kLength = sizeof kAc3Registration - 1;
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == kRegistrationDescriptor && d->i_length >= kLength &&
        std::memcmp(d->p_data, kAc3Registration, kLength) == 0)
      return true;
  return false;
}

bool IsAc3(const dvbpsi_pmt_es_t* es) {
  if (es->i_type == kStreamTypeAtscAc3) return true;
  return es->i_type == kStreamTypePrivatePes && (HasDescriptor(es, kDvbAc3Descriptor) || HasAc3Registration(es));
}

// The codec of a private PES stream, from its descriptors; empty when they name none.
const char* PrivateCodec(const dvbpsi_pmt_es_t* es) {
  if (IsAc3(es)) return "AC-3 audio";
  if (HasDescriptor(es, kDvbEac3Descriptor)) return "E-AC-3 audio";
  if (HasDescriptor(es, kDvbDtsDescriptor)) return "DTS audio";
  if (HasDescriptor(es, kDvbAacDescriptor)) return "AAC audio";
  if (HasDescriptor(es, kTeletextDescriptor)) return "teletext";
  if (HasDescriptor(es, kSubtitlingDescriptor)) return "DVB subtitles";
  return "";
}

std::string CodecName(const dvbpsi_pmt_es_t* es) {
  switch (es->i_type) {
    case kStreamTypeMpeg1Video: return "MPEG-1 video";
    case kStreamTypeMpeg2Video: return "MPEG-2 video";
    case kStreamTypeMpeg1Audio: return "MPEG-1 audio";
    case kStreamTypeMpeg2Audio: return "MPEG-2 audio";
    case kStreamTypePrivateSections: return "private sections";
    case kStreamTypeAdtsAudio: return "AAC audio (ADTS)";
    case kStreamTypeLatmAudio: return "AAC audio (LATM)";
    case kStreamTypeH264Video: return "H.264 video";
    case kStreamTypeHevcVideo: return "HEVC video";
    case kStreamTypeAtscAc3: return "AC-3 audio";
    case kStreamTypeAtscEac3: return "E-AC-3 audio";
    case kStreamTypePrivatePes: {
      const std::string codec = PrivateCodec(es);
      return codec.empty() ? "private data" : codec;
    }
    default: return "unknown";
  }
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

std::string Language(const dvbpsi_pmt_es_t* es) {
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == kLanguageDescriptor && d->i_length >= kLanguageCodeSize)
      return std::string(reinterpret_cast<const char*>(d->p_data), kLanguageCodeSize);
  return {};
}

ElementaryStream Describe(const dvbpsi_pmt_es_t* es) {
  ElementaryStream stream;
  stream.Pid = es->i_pid;
  stream.StreamType = es->i_type;
  stream.Codec = CodecName(es);
  stream.IsMpegVideo = es->i_type == kStreamTypeMpeg1Video || es->i_type == kStreamTypeMpeg2Video;
  stream.IsVideo = stream.IsMpegVideo || es->i_type == kStreamTypeH264Video || es->i_type == kStreamTypeHevcVideo;
  stream.IsAudio = IsAudio(es);
  stream.IsAc3 = IsAc3(es);
  stream.Language = Language(es);
  return stream;
}

// One libdvbpsi handle; the table decoders attached to it are detached with it.
struct Handle {
  Handle() : Dvbpsi(dvbpsi_new(nullptr, DVBPSI_MSG_NONE)) {
    if (!Dvbpsi) throw HostError("out of memory for the PSI decoder");
  }
  ~Handle() {
    if (Detach) Detach(Dvbpsi);
    dvbpsi_delete(Dvbpsi);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  dvbpsi_t* Dvbpsi;
  void (*Detach)(dvbpsi_t*) = nullptr;
};

struct PmtContext {
  PsiScanner::Decoders* Owner;
  size_t Programme;
};

struct ServiceName {
  std::string Name;
  std::string Provider;
};

}  // namespace

struct PsiScanner::Decoders {
  bool WithSdt = false;
  StreamPsi Psi;
  std::map<uint16_t, ServiceName> Names;  // by service id
  Handle Pat;
  Handle Sdt;
  // One PMT decoder a programme, fed the packets of its PMT PID, and what its callback is given.
  std::vector<std::unique_ptr<Handle>> Pmts;
  std::vector<std::unique_ptr<PmtContext>> PmtContexts;
};

namespace {

void OnPat(void* context, dvbpsi_pat_t* pat) {
  auto& d = *static_cast<PsiScanner::Decoders*>(context);
  if (!d.Psi.PatSeen) {
    d.Psi.PatSeen = true;
    d.Psi.StreamId = pat->i_ts_id;
    for (const dvbpsi_pat_program_t* program = pat->p_first_program; program; program = program->p_next) {
      if (program->i_number == kNetworkProgramNumber) continue;
      Programme programme;
      programme.Sid = program->i_number;
      programme.PmtPid = program->i_pid;
      d.Psi.Programmes.push_back(programme);
    }
  }
  dvbpsi_pat_delete(pat);
}


void OnPmt(void* context, dvbpsi_pmt_t* pmt) {
  const auto& c = *static_cast<PmtContext*>(context);
  Programme& programme = c.Owner->Psi.Programmes[c.Programme];
  if (!programme.PmtSeen) {
    programme.PmtSeen = true;
    programme.PcrPid = pmt->i_pcr_pid;
    for (const dvbpsi_pmt_es_t* es = pmt->p_first_es; es; es = es->p_next) programme.Streams.push_back(Describe(es));
  }
  dvbpsi_pmt_delete(pmt);
}

void OnSdt(void* context, dvbpsi_sdt_t* sdt) {
  auto& d = *static_cast<PsiScanner::Decoders*>(context);
  if (!d.Psi.SdtSeen) {
    d.Psi.SdtSeen = true;
    for (const dvbpsi_sdt_service_t* service = sdt->p_first_service; service; service = service->p_next)
      for (dvbpsi_descriptor_t* descriptor = service->p_first_descriptor; descriptor; descriptor = descriptor->p_next) {
        if (descriptor->i_tag != kServiceDescriptor) continue;
        const dvbpsi_service_dr_t* decoded = dvbpsi_DecodeServiceDr(descriptor);
        if (!decoded) continue;
        d.Names[service->i_service_id] = {
            DvbTextToUtf8({decoded->i_service_name, decoded->i_service_name_length}),
            DvbTextToUtf8({decoded->i_service_provider_name, decoded->i_service_provider_name_length})};
      }
  }
  dvbpsi_sdt_delete(sdt);
}

void OnNewSubtable(dvbpsi_t* dvbpsi, uint8_t tableId, uint16_t extension, void* context) {
  if (tableId == kSdtActualTableId) dvbpsi_sdt_attach(dvbpsi, tableId, extension, &OnSdt, context);
}

}  // namespace

PsiScanner::PsiScanner(bool withSdt) : decoders_(std::make_unique<Decoders>()) {
  decoders_->WithSdt = withSdt;
  if (!dvbpsi_pat_attach(decoders_->Pat.Dvbpsi, &OnPat, decoders_.get()))
    throw HostError("out of memory for the PSI decoder");
  decoders_->Pat.Detach = &dvbpsi_pat_detach;
  if (withSdt) {
    if (!dvbpsi_AttachDemux(decoders_->Sdt.Dvbpsi, &OnNewSubtable, decoders_.get()))
      throw HostError("out of memory for the PSI decoder");
    decoders_->Sdt.Detach = &dvbpsi_DetachDemux;
  }
}

PsiScanner::~PsiScanner() = default;

void PsiScanner::Push(uint8_t* packet) {
  Decoders& d = *decoders_;
  const uint16_t pid = Pid(ConstTsPacket(packet, kPacketSize));
  if (pid == kPatPid && !d.Psi.PatSeen) {
    dvbpsi_packet_push(d.Pat.Dvbpsi, packet);
    if (!d.Psi.PatSeen) return;
    // The PAT is complete: one PMT decoder for each of its programmes.
    for (size_t index = 0; index < d.Psi.Programmes.size(); ++index) {
      d.PmtContexts.push_back(std::make_unique<PmtContext>(PmtContext{&d, index}));
      d.Pmts.push_back(std::make_unique<Handle>());
      if (!dvbpsi_pmt_attach(d.Pmts.back()->Dvbpsi, d.Psi.Programmes[index].Sid, &OnPmt, d.PmtContexts.back().get()))
        throw HostError("out of memory for the PSI decoder");
      d.Pmts.back()->Detach = &dvbpsi_pmt_detach;
    }
    return;
  }
  if (d.WithSdt && pid == kSdtPid && !d.Psi.SdtSeen) {
    dvbpsi_packet_push(d.Sdt.Dvbpsi, packet);
    return;
  }
  for (size_t index = 0; index < d.Pmts.size(); ++index)
    if (d.Psi.Programmes[index].PmtPid == pid && !d.Psi.Programmes[index].PmtSeen)
      dvbpsi_packet_push(d.Pmts[index]->Dvbpsi, packet);
}

StreamPsi PsiScanner::Result() const {
  StreamPsi psi = decoders_->Psi;
  for (Programme& programme : psi.Programmes) {
    const auto name = decoders_->Names.find(programme.Sid);
    if (name == decoders_->Names.end()) continue;
    programme.ServiceName = name->second.Name;
    programme.ProviderName = name->second.Provider;
  }
  return psi;
}

const StreamPsi& PsiScanner::Tables() const { return decoders_->Psi; }

bool PsiScanner::PatSeen() const { return decoders_->Psi.PatSeen; }

bool PsiScanner::PmtSeen(uint16_t sid) const {
  for (const Programme& programme : decoders_->Psi.Programmes)
    if (programme.Sid == sid) return programme.PmtSeen;
  return false;
}

bool PsiScanner::ProgrammesComplete() const {
  const StreamPsi& psi = decoders_->Psi;
  if (!psi.PatSeen) return false;
  for (const Programme& programme : psi.Programmes)
    if (!programme.PmtSeen) return false;
  return true;
}

bool PsiScanner::Complete() const {
  return ProgrammesComplete() && (!decoders_->WithSdt || decoders_->Psi.SdtSeen);
}

ScanEnd ScanPackets(ByteSource& input, uint64_t limit, const std::function<bool(uint8_t* packet)>& onPacket) {
  std::vector<uint8_t> buffer(kScanBufferSize);
  size_t have = 0;
  ScanEnd end;
  bool stopped = false;
  size_t stride = 0;  // found in the first read
  size_t skip = 0;    // bytes after the last packet (timestamp or parity) still to pass over
  while (!stopped && !end.AtEnd && end.Scanned < limit) {
    const size_t got = input.Read(buffer.data() + have, buffer.size() - have);
    end.AtEnd = got == 0;
    have += got;
    if (stride == 0 && have > 0) stride = DetectStride(buffer.data(), have);
    size_t at = std::min(skip, have);
    skip -= at;
    // A packet needs its 188 bytes inside the buffer.
    while (!stopped && at + kPacketSize <= have) {
      if (buffer[at] != kSyncByte) {
        ++at;
        continue;
      }
      stopped = !onPacket(buffer.data() + at);
      // Past the bytes that follow the packet: a 0x47 among them is no packet.
      skip = at + stride > have ? at + stride - have : 0;
      at = std::min(at + stride, have);
    }
    end.Scanned += at;
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  return end;
}

std::string NoPatMessage(const std::string& name, const ScanEnd& end) {
  return name + ": no PAT in " + (end.AtEnd ? "the stream" : "its first " + std::to_string(kPsiScanLimit >> 20) + " MiB");
}

}  // namespace ambrelt::host
