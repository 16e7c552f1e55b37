// PES starts, AC-3 sync words and sequence headers in the packets of one stream.
#include "host/tuning/StreamSightings.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "packet/PesFields.h"

namespace ambrelt::host {

namespace {

constexpr uint8_t kAc3Sync[2] = {0x0B, 0x77};
// The sequence header's start code and the three bytes of size and the aspect byte after it.
constexpr size_t kSequenceHeaderStart = kPesPrefixSize + 1 + 4;

// The extended stream id that some muxers give AC-3 and other newer codecs.
constexpr uint8_t kStreamIdExtended = 0xFD;

// Stream ids whose PES packets have the optional header (and so a header
// length): private stream 1, MPEG audio and video, and the extended stream id.
bool HasOptionalHeader(uint8_t id) {
  return id == kStreamIdPrivate1 || id == kStreamIdExtended || IsAudioStreamId(id) || IsVideoStreamId(id);
}

// The first payload byte, or kPacketSize when the packet carries none.
size_t PayloadStart(ConstTsPacket packet) {
  if (!HasPayload(packet)) return kPacketSize;
  if (!HasAdaptationField(packet)) return kTsHeaderSize;
  // The adaptation field's length byte and its bytes come first; a length
  // that runs past the packet leaves no payload.
  return std::min<size_t>(kTsHeaderSize + 1 + AdaptationFieldLength(packet), kPacketSize);
}

bool WordAt(ConstTsPacket packet, size_t offset, std::span<const uint8_t> word) {
  // Every byte of the word lies inside the packet.
  if (offset + word.size() > kPacketSize) return false;
  return std::equal(word.begin(), word.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset));
}

void ObservePesStart(StreamSightings& sightings, ConstTsPacket packet) {
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField || !HasPesPrefix(packet, payload)) return;
  const size_t streamId = StreamIdOffset(payload);
  const uint8_t id = packet[streamId];
  ++sightings.PesStarts;
  if (std::find(sightings.StreamIds.begin(), sightings.StreamIds.end(), id) == sightings.StreamIds.end())
    sightings.StreamIds.push_back(id);
  if (!HasOptionalHeader(id)) return;
  if (AspectByteOffset(packet, streamId) != kNoField) ++sightings.SequenceHeadersAtPesStart;
  const size_t headerLength = streamId + kPesHeaderLengthFromStreamId;
  if (headerLength >= kPacketSize) return;
  // The elementary stream starts after the header-length byte and the header it counts.
  const size_t elementary = headerLength + 1 + packet[headerLength];
  if (elementary + sizeof kAc3Sync > kPacketSize) return;
  ++sightings.PayloadChecked;
  if (WordAt(packet, elementary, kAc3Sync)) ++sightings.Ac3Payloads;
}

// Counts every 00 00 01 B3 and reads its next four bytes, in what was carried
// over and this payload.
void FindSequenceHeaders(StreamSightings& sightings, ConstTsPacket packet, size_t payload) {
  std::vector<uint8_t>& bytes = sightings.Carry;
  bytes.insert(bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(payload), packet.end());
  constexpr std::array<uint8_t, 4> kCode = {0x00, 0x00, 0x01, kSequenceHeaderCode};
  size_t consumed = 0;  // bytes that can hold no header still to be found
  for (auto found = std::search(bytes.begin(), bytes.end(), kCode.begin(), kCode.end()); found != bytes.end();
       found = std::search(found + 1, bytes.end(), kCode.begin(), kCode.end())) {
    const size_t at = static_cast<size_t>(found - bytes.begin());
    // The whole header start must be there; else the next packet may complete it.
    if (at + kSequenceHeaderStart > bytes.size()) break;
    const uint8_t* h = bytes.data() + at + kCode.size();
    const SequenceHeader header{static_cast<uint16_t>((h[0] << 4) | (h[1] >> 4)),
                                static_cast<uint16_t>(((h[1] & 0x0F) << 8) | h[2]),
                                static_cast<uint8_t>(h[3] >> kAspectShift), static_cast<uint8_t>(h[3] & kFrameRateMask)};
    ++sightings.SequenceHeaders;
    sightings.AspectCodesSeen |= static_cast<uint16_t>(1u << header.AspectCode);
    if (!sightings.FirstSequenceHeader) sightings.FirstSequenceHeader = header;
    consumed = at + kSequenceHeaderStart;
  }
  // A header not found yet starts within the last seven bytes, if at all.
  const size_t keep = std::min(bytes.size() - consumed, kSequenceHeaderStart - 1);
  bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

void Observe(StreamSightings& sightings, ConstTsPacket packet, bool lookForSequenceHeader) {
  ++sightings.Packets;
  const size_t payload = PayloadStart(packet);
  if (payload >= kPacketSize) return;
  if (PayloadUnitStart(packet)) ObservePesStart(sightings, packet);
  if (lookForSequenceHeader) FindSequenceHeaders(sightings, packet, payload);
}

bool MixedAspect(const StreamSightings& sightings) {
  // More than one bit set.
  return (sightings.AspectCodesSeen & (sightings.AspectCodesSeen - 1)) != 0;
}

std::string AspectSeenText(const StreamSightings& sightings) {
  if (!sightings.SequenceHeaders) return {};
  if (!MixedAspect(sightings)) return AspectName(sightings.FirstSequenceHeader->AspectCode);
  std::string names;
  for (uint8_t code = 0; code < 16; ++code)
    if (sightings.AspectCodesSeen & (1u << code)) names.append(names.empty() ? "" : ", ").append(AspectName(code));
  return "mixed (" + names + ")";
}

std::string SequenceHeadersText(const StreamSightings& sightings) {
  const uint64_t all = sightings.SequenceHeaders, atStart = sightings.SequenceHeadersAtPesStart;
  if (!all) return {};
  std::string text = std::to_string(atStart) + " of " + std::to_string(all) + " sequence header" + (all == 1 ? "" : "s") +
                     (atStart == 1 ? " opens" : " open") + " a PES packet";
  if (atStart < all)
    text += "; the other " + std::to_string(all - atStart) + " do" + (all - atStart == 1 ? "es" : "") +
            " not, and the plug-in leaves " + (all - atStart == 1 ? "it" : "them") + " as " +
            (all - atStart == 1 ? "it is" : "they are");
  return text;
}

std::string AspectName(uint8_t aspectCode) {
  switch (aspectCode) {
    case 1: return "1:1";
    case kAspectCode4x3: return "4:3";
    case kAspectCode16x9: return "16:9";
    case 4: return "2.21:1";
    default: return "code " + std::to_string(aspectCode);
  }
}

std::string FrameRateName(uint8_t frameRateCode) {
  static constexpr const char* kRates[] = {"", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
  if (frameRateCode >= 1 && frameRateCode < std::size(kRates)) return kRates[frameRateCode];
  return "code " + std::to_string(frameRateCode);
}

}  // namespace ambrelt::host
