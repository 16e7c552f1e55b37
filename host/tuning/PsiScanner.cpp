// PAT, PMT and SDT decoding with libdvbpsi, packet by packet.
#include "host/tuning/PsiScanner.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

// clang-format off: libdvbpsi's headers rely on this order.
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/eit.h>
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
constexpr uint16_t kEitPid = 0x12;
constexpr uint8_t kEitActualPfTableId = 0x4E;  // present/following of this transport stream
constexpr uint8_t kEitRunning = 4;             // running_status: the event is on now
constexpr uint8_t kComponentDescriptor = 0x50;
constexpr uint8_t kComponentDescriptorMin = 6;  // stream content, component type, tag, language
constexpr uint8_t kSdtActualTableId = 0x42;    // the SDT of this transport stream
constexpr uint16_t kNetworkProgramNumber = 0;  // a PAT entry that points at the NIT
constexpr size_t kScanBufferSize = size_t{1} << 20;
// The first read of a scan: a tune mostly finds its tables in the first packets.
// Each read after doubles, up to the buffer, for a scan to the end.
constexpr size_t kFirstScanRead = size_t{64} << 10;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr size_t kPatEntrySize = 4;  // program_number (16 bits), 3 reserved bits, PID (13 bits)
constexpr int kMaxSectionSize = 1024;      // a PSI section of the PAT or a PMT, header included
constexpr uint16_t kSectionHeaderSize = 3;  // table_id and section_length: what section_length does not count
constexpr uint16_t kCrcSize = 4;
constexpr size_t kPidCount = size_t{1} << 13;  // PIDs are 13 bits
constexpr uint16_t kPidMask = kPidCount - 1;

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
constexpr uint8_t kStreamTypeVvcVideo = 0x33;
// Private stream types whose meaning the registration descriptor gives.
constexpr uint8_t kStreamTypeHdmvDts = 0x82;
constexpr uint8_t kStreamTypeHdmvDtsHdHra = 0x85;
constexpr uint8_t kStreamTypeHdmvDtsHdMa = 0x86;  // SCTE-35 splice information under the CUEI registration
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
constexpr char kHdmvRegistration[] = "HDMV";
constexpr char kScte35Registration[] = "CUEI";
constexpr size_t kLanguageCodeSize = 3;

bool HasDescriptor(const dvbpsi_pmt_es_t* es, uint8_t tag) {
  for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next)
    if (d->i_tag == tag) return true;
  return false;
}

// A registration descriptor with format_identifier name in the list from first.
bool Registered(const dvbpsi_descriptor_t* first, const char (&name)[5]) {
  constexpr size_t kLength = 4;  // format_identifier, 32 bits
  for (const dvbpsi_descriptor_t* d = first; d; d = d->p_next)
    if (d->i_tag == kRegistrationDescriptor && d->i_length >= kLength && std::memcmp(d->p_data, name, kLength) == 0)
      return true;
  return false;
}

bool HasAc3Registration(const dvbpsi_pmt_es_t* es) { return Registered(es->p_first_descriptor, kAc3Registration); }

// The stream's registration, or else its programme's (where HDMV and CUEI usually stand).
bool RegisteredAs(const dvbpsi_pmt_t* pmt, const dvbpsi_pmt_es_t* es, const char (&name)[5]) {
  return Registered(es->p_first_descriptor, name) || Registered(pmt->p_first_descriptor, name);
}

// What a private stream type means under its registration; empty when nothing names it.
const char* RegisteredCodec(const dvbpsi_pmt_t* pmt, const dvbpsi_pmt_es_t* es) {
  if (es->i_type == kStreamTypeHdmvDtsHdMa && RegisteredAs(pmt, es, kScte35Registration))
    return "SCTE-35 splice information";
  if (!RegisteredAs(pmt, es, kHdmvRegistration)) return "";
  switch (es->i_type) {
    case kStreamTypeHdmvDts: return "DTS audio";
    case kStreamTypeHdmvDtsHdHra:
    case kStreamTypeHdmvDtsHdMa: return "DTS-HD audio";
    default: return "";
  }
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

std::string CodecName(const dvbpsi_pmt_t* pmt, const dvbpsi_pmt_es_t* es) {
  if (const std::string registered = RegisteredCodec(pmt, es); !registered.empty()) return registered;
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
    case kStreamTypeVvcVideo: return "VVC video";
    case kStreamTypeAtscAc3: return "AC-3 audio";
    case kStreamTypeAtscEac3: return "E-AC-3 audio";
    case kStreamTypePrivatePes: {
      const std::string codec = PrivateCodec(es);
      return codec.empty() ? "private data" : codec;
    }
    default: return "unknown";
  }
}

bool IsAudio(const dvbpsi_pmt_t* pmt, const dvbpsi_pmt_es_t* es) {
  if (RegisteredAs(pmt, es, kHdmvRegistration) &&
      (es->i_type == kStreamTypeHdmvDts || es->i_type == kStreamTypeHdmvDtsHdHra || es->i_type == kStreamTypeHdmvDtsHdMa))
    return true;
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

ElementaryStream Describe(const dvbpsi_pmt_t* pmt, const dvbpsi_pmt_es_t* es) {
  ElementaryStream stream;
  stream.Pid = es->i_pid;
  stream.StreamType = es->i_type;
  stream.Codec = CodecName(pmt, es);
  stream.IsMpegVideo = es->i_type == kStreamTypeMpeg1Video || es->i_type == kStreamTypeMpeg2Video;
  stream.IsVideo = stream.IsMpegVideo || es->i_type == kStreamTypeH264Video || es->i_type == kStreamTypeHevcVideo ||
                   es->i_type == kStreamTypeVvcVideo;
  stream.IsMpegAudio = es->i_type == kStreamTypeMpeg1Audio || es->i_type == kStreamTypeMpeg2Audio;
  stream.IsEac3 = es->i_type == kStreamTypeAtscEac3 ||
                  (es->i_type == kStreamTypePrivatePes && !IsAc3(es) && HasDescriptor(es, kDvbEac3Descriptor));
  stream.IsAudio = IsAudio(pmt, es);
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

struct ServiceName {
  std::string Name;
  std::string Provider;
};

// The sections of the PAT gathered so far: their programme loops by section number.
struct PatSections {
  int Version = -1;
  std::vector<std::optional<std::vector<uint8_t>>> Loops;
  size_t Missing = 0;
  std::vector<std::vector<uint8_t>> First;  // the complete first PAT's loops by section number
};

// The PMT of one service id on one PID, and the programmes of the PAT that
// point at it (more than one only when the PAT lists that pair twice).
struct PmtState {
  PsiScanner::Decoders* Owner = nullptr;
  uint16_t Sid = 0;
  std::vector<size_t> Programmes;  // indices in StreamPsi::Programmes
  // The CRC of the section last decoded: libdvbpsi reports a PMT only when its
  // version changes, and some muxers change a PMT without a new version.
  std::optional<uint32_t> Crc;
  std::unique_ptr<Handle> Decoder;  // a fresh PMT decoder for each section whose CRC is new
};

// A PID that carries PMTs: its sections are assembled once and handed to the
// PMT of their service id, found by key, not by walking the programmes.
struct PmtPid {
  Handle Sections;
  std::unordered_map<uint16_t, PmtState> BySid;
};

}  // namespace

struct PsiScanner::Decoders {
  bool WithSdt = false;
  StreamPsi Psi;
  std::map<uint16_t, ServiceName> Names;  // by service id
  Handle Pat;
  PatSections PatParts;
  Handle Sdt;
  Handle Eit;
  std::map<uint16_t, GuideVideo> Guides;  // by service id: the first present event's video component
  // By PID: the PMTs the PAT points at; null for the other PIDs.
  std::vector<std::unique_ptr<PmtPid>> PmtPids = std::vector<std::unique_ptr<PmtPid>>(kPidCount);
  // By PID: 1 for the PAT's and the PMTs', the few a packet loop hands over.
  std::vector<uint8_t> Read = std::vector<uint8_t>(kPidCount);
  std::unordered_map<uint16_t, size_t> FirstWithSid;  // service id -> its first programme in the PAT
  size_t PmtsSeen = 0;                                 // programmes whose PMT has been seen
  std::vector<size_t> Changed;                         // programmes whose PMT came or changed, not yet taken
  bool OutOfMemory = false;                            // a decoder could not be made inside a callback
  bool PatChanged = false;                             // a later PAT differs from the first
  bool WatchPat = false;                               // later PATs are read too, for PatChanged
};

namespace {

// A later PAT section that says another transport stream, or another count
// of sections, or other programmes or PMT PIDs than the first PAT's section
// of its number: the tables changed (whether the channel did is the
// follower's to say). A new version with the same programmes is no change.
bool DiffersFromFirstPat(const StreamPsi& psi, const PatSections& pat, const dvbpsi_psi_section_t* section) {
  if (section->i_extension != psi.StreamId) return true;
  if (size_t{section->i_last_number} + 1 != pat.First.size() || section->i_number >= pat.First.size()) return true;
  const std::vector<uint8_t>& first = pat.First[section->i_number];
  return !std::equal(section->p_payload_start, section->p_payload_end, first.begin(), first.end());
}

// Each complete section of PID 0, its CRC already checked by libdvbpsi. The
// programme loop is read here: libdvbpsi's own PAT decoder appends each
// programme by walking its list, which costs the square of a long PAT.
void OnPatSection(dvbpsi_t* handle, dvbpsi_psi_section_t* section) {
  auto& d = *static_cast<PsiScanner::Decoders*>(handle->p_sys);
  PatSections& pat = d.PatParts;
  const bool current = section->i_table_id == kPatTableId && section->b_syntax_indicator && section->b_current_next;
  if (current && d.Psi.PatSeen && !d.PatChanged) d.PatChanged = DiffersFromFirstPat(d.Psi, pat, section);
  if (current && !d.Psi.PatSeen) {
    // A section of another version or count starts the PAT afresh.
    if (pat.Version != section->i_version || pat.Loops.size() != size_t{section->i_last_number} + 1u) {
      pat.Version = section->i_version;
      pat.Loops.assign(size_t{section->i_last_number} + 1u, std::nullopt);
      pat.Missing = pat.Loops.size();
    }
    // section_number is at most last_section_number in a valid PAT.
    if (section->i_number < pat.Loops.size() && !pat.Loops[section->i_number]) {
      pat.Loops[section->i_number].emplace(section->p_payload_start, section->p_payload_end);
      --pat.Missing;
    }
    if (pat.Missing == 0) {
      d.Psi.PatSeen = true;
      d.Psi.StreamId = section->i_extension;
      for (const std::optional<std::vector<uint8_t>>& part : pat.Loops)
        for (size_t at = 0; at + kPatEntrySize <= part->size(); at += kPatEntrySize) {
          Programme programme;
          programme.Sid = static_cast<uint16_t>(((*part)[at] << 8) | (*part)[at + 1]);
          programme.PmtPid = static_cast<uint16_t>((((*part)[at + 2] << 8) | (*part)[at + 3]) & kPidMask);
          if (programme.Sid != kNetworkProgramNumber) d.Psi.Programmes.push_back(programme);
        }
      for (std::optional<std::vector<uint8_t>>& part : pat.Loops) pat.First.push_back(std::move(*part));
      pat.Loops.clear();
    }
  }
  dvbpsi_DeletePSISections(section);
}

void OnPmt(void* context, dvbpsi_pmt_t* pmt) {
  const auto& state = *static_cast<PmtState*>(context);
  PsiScanner::Decoders& d = *state.Owner;
  std::vector<ElementaryStream> streams;
  for (const dvbpsi_pmt_es_t* es = pmt->p_first_es; es; es = es->p_next) streams.push_back(Describe(pmt, es));
  for (size_t index : state.Programmes) {
    Programme& programme = d.Psi.Programmes[index];
    if (!programme.PmtSeen) ++d.PmtsSeen;
    programme.PmtSeen = true;
    programme.PcrPid = pmt->i_pcr_pid;
    programme.Streams = streams;
    d.Changed.push_back(index);
  }
  dvbpsi_pmt_delete(pmt);
}

// The CRC_32 that ends a section libdvbpsi has checked.
uint32_t SectionCrc(const dvbpsi_psi_section_t* section) {
  const uint8_t* crc = section->p_data + kSectionHeaderSize + section->i_length - kCrcSize;
  return (uint32_t{crc[0]} << 24) | (uint32_t{crc[1]} << 16) | (uint32_t{crc[2]} << 8) | crc[3];
}

// Each complete section of a PMT PID, its CRC already checked by libdvbpsi.
// A section that differs from the last one of its service id goes to a fresh
// PMT decoder, which decodes it whatever its version number says.
void OnPmtSection(dvbpsi_t* handle, dvbpsi_psi_section_t* section) {
  auto& pid = *static_cast<PmtPid*>(handle->p_sys);
  const auto state = pid.BySid.find(section->i_extension);
  // A PMT still to come (current_next 0) describes nothing yet.
  if (section->i_table_id != kPmtTableId || !section->b_syntax_indicator || !section->b_current_next ||
      section->i_length < kCrcSize || state == pid.BySid.end()) {
    dvbpsi_DeletePSISections(section);
    return;
  }
  PmtState& pmt = state->second;
  const uint32_t crc = SectionCrc(section);
  if (pmt.Crc == crc) {
    dvbpsi_DeletePSISections(section);
    return;
  }
  pmt.Crc = crc;
  pmt.Decoder = std::make_unique<Handle>();
  if (!dvbpsi_pmt_attach(pmt.Decoder->Dvbpsi, pmt.Sid, &OnPmt, &pmt)) {
    // Thrown by Push, not through libdvbpsi's frames.
    pmt.Owner->OutOfMemory = true;
    dvbpsi_DeletePSISections(section);
    return;
  }
  pmt.Decoder->Detach = &dvbpsi_pmt_detach;
  // The decoder takes the section over.
  pmt.Decoder->Dvbpsi->p_decoder->pf_gather(pmt.Decoder->Dvbpsi, section);
}

void DeleteSectionDecoder(dvbpsi_t* handle) {
  dvbpsi_decoder_delete(handle->p_decoder);
  handle->p_decoder = nullptr;
}

// handle hands each complete section whose CRC holds to onSection, with context as its p_sys.
void AttachSectionDecoder(Handle& handle, dvbpsi_callback_gather_t onSection, void* context) {
  handle.Dvbpsi->p_decoder = static_cast<dvbpsi_decoder_t*>(
      dvbpsi_decoder_new(onSection, kMaxSectionSize, /*b_discontinuity=*/true, sizeof(dvbpsi_decoder_t)));
  if (!handle.Dvbpsi->p_decoder) throw HostError("out of memory for the PSI decoder");
  handle.Detach = &DeleteSectionDecoder;
  handle.Dvbpsi->p_sys = context;
}

// The programme at index of d's PAT: its PMT is looked for on its PID.
void WatchPmtOf(PsiScanner::Decoders& d, size_t index) {
  const Programme& programme = d.Psi.Programmes[index];
  d.FirstWithSid.emplace(programme.Sid, index);
  std::unique_ptr<PmtPid>& pid = d.PmtPids[programme.PmtPid & kPidMask];
  if (!pid) {
    d.Read[programme.PmtPid & kPidMask] = 1;
    pid = std::make_unique<PmtPid>();
    AttachSectionDecoder(pid->Sections, &OnPmtSection, pid.get());
  }
  PmtState& pmt = pid->BySid[programme.Sid];
  pmt.Owner = &d;
  pmt.Sid = programme.Sid;
  pmt.Programmes.push_back(index);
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

// The present event (running, else the first of the section pair) and its first video component.
void OnEit(void* context, dvbpsi_eit_t* eit) {
  auto& d = *static_cast<PsiScanner::Decoders*>(context);
  const dvbpsi_eit_event_t* present = eit->p_first_event;
  for (const dvbpsi_eit_event_t* event = eit->p_first_event; event; event = event->p_next)
    if (event->i_running_status == kEitRunning) {
      present = event;
      break;
    }
  if (present && !d.Guides.count(eit->i_extension))
    for (const dvbpsi_descriptor_t* descriptor = present->p_first_descriptor; descriptor; descriptor = descriptor->p_next) {
      if (descriptor->i_tag != kComponentDescriptor || descriptor->i_length < kComponentDescriptorMin) continue;
      const std::optional<PictureShape> shape = ShapeOfComponent(descriptor->p_data[0], descriptor->p_data[1]);
      if (!shape) continue;
      d.Guides[eit->i_extension] = GuideVideo{descriptor->p_data[0], descriptor->p_data[1], *shape};
      break;
    }
  dvbpsi_eit_delete(eit);
}

void OnNewSubtable(dvbpsi_t* dvbpsi, uint8_t tableId, uint16_t extension, void* context) {
  if (tableId == kSdtActualTableId) dvbpsi_sdt_attach(dvbpsi, tableId, extension, &OnSdt, context);
  if (tableId == kEitActualPfTableId) dvbpsi_eit_attach(dvbpsi, tableId, extension, &OnEit, context);
}

}  // namespace

PsiScanner::PsiScanner(bool withSdt) : decoders_(std::make_unique<Decoders>()) {
  decoders_->Read[kPatPid] = 1;
  read_ = decoders_->Read.data();
  decoders_->WithSdt = withSdt;
  AttachSectionDecoder(decoders_->Pat, &OnPatSection, decoders_.get());
  if (withSdt) {
    if (!dvbpsi_AttachDemux(decoders_->Sdt.Dvbpsi, &OnNewSubtable, decoders_.get()))
      throw HostError("out of memory for the PSI decoder");
    decoders_->Sdt.Detach = &dvbpsi_DetachDemux;
    if (!dvbpsi_AttachDemux(decoders_->Eit.Dvbpsi, &OnNewSubtable, decoders_.get()))
      throw HostError("out of memory for the PSI decoder");
    decoders_->Eit.Detach = &dvbpsi_DetachDemux;
  }
}

PsiScanner::~PsiScanner() = default;

void PsiScanner::Push(uint8_t* packet) {
  Decoders& d = *decoders_;
  const uint16_t pid = Pid(ConstTsPacket(packet, kPacketSize));
  if (pid == kPatPid && !(d.Psi.PatSeen && !d.WatchPat)) {
    const bool seenBefore = d.Psi.PatSeen;
    dvbpsi_packet_push(d.Pat.Dvbpsi, packet);
    // The later PATs watched for a change add no programme to watch.
    if (seenBefore || !d.Psi.PatSeen) return;
    // The PAT is complete: its programmes' PMTs are looked for by PID from now on.
    for (size_t index = 0; index < d.Psi.Programmes.size(); ++index) WatchPmtOf(d, index);
    return;
  }
  if (d.WithSdt && pid == kSdtPid && !d.Psi.SdtSeen) {
    dvbpsi_packet_push(d.Sdt.Dvbpsi, packet);
    return;
  }
  if (d.WithSdt && pid == kEitPid) dvbpsi_packet_push(d.Eit.Dvbpsi, packet);
  if (PmtPid* pmts = d.PmtPids[pid].get()) dvbpsi_packet_push(pmts->Sections.Dvbpsi, packet);
  if (d.OutOfMemory) throw HostError("out of memory for the PSI decoder");
}

std::vector<size_t> PsiScanner::TakeChangedProgrammes() {
  std::vector<size_t> changed;
  changed.swap(decoders_->Changed);
  return changed;
}

StreamPsi PsiScanner::Result() const {
  StreamPsi psi = decoders_->Psi;
  for (Programme& programme : psi.Programmes) {
    if (const auto guide = decoders_->Guides.find(programme.Sid); guide != decoders_->Guides.end())
      programme.Guide = guide->second;
    const auto name = decoders_->Names.find(programme.Sid);
    if (name == decoders_->Names.end()) continue;
    programme.ServiceName = name->second.Name;
    programme.ProviderName = name->second.Provider;
  }
  return psi;
}

const StreamPsi& PsiScanner::Tables() const { return decoders_->Psi; }


void PsiScanner::WatchPatChanges() { decoders_->WatchPat = true; }

bool PsiScanner::PatChanged() const { return decoders_->PatChanged; }

bool PsiScanner::PatSeen() const { return decoders_->Psi.PatSeen; }

bool PsiScanner::PmtSeen(uint16_t sid) const {
  const auto first = decoders_->FirstWithSid.find(sid);
  return first != decoders_->FirstWithSid.end() && decoders_->Psi.Programmes[first->second].PmtSeen;
}

bool PsiScanner::ProgrammesComplete() const {
  return decoders_->Psi.PatSeen && decoders_->PmtsSeen == decoders_->Psi.Programmes.size();
}

bool PsiScanner::Complete() const {
  return ProgrammesComplete() && (!decoders_->WithSdt || decoders_->Psi.SdtSeen);
}

ScanEnd ScanPackets(ByteSource& input, uint64_t limit, const std::function<bool(uint8_t* packet)>& onPacket,
                    uint64_t* position) {
  // Not zeroed: every byte is read into before it is looked at.
  const std::unique_ptr<uint8_t[]> storage = std::make_unique_for_overwrite<uint8_t[]>(kScanBufferSize);
  const std::span<uint8_t> buffer(storage.get(), kScanBufferSize);
  size_t have = 0;
  size_t readSize = kFirstScanRead;
  ScanEnd end;
  bool stopped = false;
  size_t stride = 0;  // found in the first read
  size_t skip = 0;    // bytes after the last packet (timestamp or parity) still to pass over
  while (!stopped && !end.AtEnd && end.Scanned < limit) {
    const size_t got = input.Read(buffer.data() + have, std::min(readSize, buffer.size() - have));
    readSize = std::min(2 * readSize, buffer.size());
    end.AtEnd = got == 0;
    end.Read += got;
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
      if (position) *position = end.Scanned + at;
      ++end.Packets;
      // The follower's sync byte is at + stride, inside the bytes read; or the packet ends them.
      const size_t left = have - at;
      if ((at + stride < have && buffer[at + stride] == kSyncByte) || left == kPacketSize || left == stride)
        ++end.Confirmed;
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

std::string NoPacketMessage(const std::string& name, std::optional<uint64_t> bytes) {
  return name + ": no transport packet found" + (bytes ? " in " + std::to_string(*bytes) + " bytes" : std::string()) +
         " (188, 192 or 204 bytes each, starting with 0x47): not a recording the host can read";
}

std::string ScannedWhere(const ScanEnd& end) {
  if (end.AtEnd) return "the stream";
  // Appended, not a literal before a temporary: GCC 12 for i686 warns of an overlap in that form.
  std::string where = "its first ";
  return where.append(std::to_string(kPsiScanLimit >> 20)).append(" MiB");
}

std::string NoPatMessage(const std::string& name, const ScanEnd& end) {
  if (end.Confirmed == 0) return NoPacketMessage(name, end.AtEnd ? std::optional<uint64_t>(end.Read) : std::nullopt);
  return name + ": no PAT in " + ScannedWhere(end);
}

}  // namespace ambrelt::host
