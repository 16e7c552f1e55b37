// PES starts, AC-3 sync words and sequence headers in the packets of one stream.
#include "host/tuning/StreamSightings.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "packet/PesFields.h"
#include "patching/VideoTrack.h"
#include "video/VideoPayload.h"

namespace ambrelt::host {

namespace {

constexpr uint8_t kAc3Sync[2] = {0x0B, 0x77};
// bsid, 5 bits at the sixth byte of an AC-3 or E-AC-3 frame: AC-3 up to 10, E-AC-3 from 11 to 16.
constexpr size_t kBsidOffset = 5;
constexpr uint8_t kLastAc3Bsid = 10;
constexpr uint8_t kLastEac3Bsid = 16;
// An ADTS header: syncword 0xFFF, then ID, and layer 00 (MPEG audio has layer 01 to 11 there).
constexpr uint8_t kAdtsSyncHigh = 0xFF;
constexpr uint8_t kAdtsSecondMask = 0xF6;
constexpr uint8_t kAdtsSecond = 0xF0;
// The sequence header's start code and the three bytes of size and the aspect byte after it.
constexpr size_t kSequenceHeaderStart = video::kAspectByteFromSequenceHeader + 1;

// The extended stream id that some muxers give AC-3 and other newer codecs.
constexpr uint8_t kStreamIdExtended = 0xFD;

// Stream ids whose PES packets have the optional header (and so a header
// length): private stream 1, MPEG audio and video, and the extended stream id.
bool HasOptionalHeader(uint8_t id) {
  return id == kStreamIdPrivate1 || id == kStreamIdExtended || IsAudioStreamId(id) || IsVideoStreamId(id);
}

bool WordAt(ConstTsPacket packet, size_t offset, std::span<const uint8_t> word) {
  // Every byte of the word lies inside the packet.
  if (offset + word.size() > kPacketSize) return false;
  return std::equal(word.begin(), word.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset));
}

// payloadStart: the packet's first payload byte; PayloadBytes does not count this packet's payload yet.
void ObservePesStart(StreamSightings& sightings, ConstTsPacket packet, size_t payloadStart) {
  sightings.PesPayloadAt = kNoPosition;
  sightings.ReachableAt = kNoPosition;
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField || !HasPesPrefix(packet, payload)) return;
  const size_t streamId = StreamIdOffset(payload);
  const uint8_t id = packet[streamId];
  ++sightings.PesStarts;
  if (std::find(sightings.StreamIds.begin(), sightings.StreamIds.end(), id) == sightings.StreamIds.end())
    sightings.StreamIds.push_back(id);
  if (!HasOptionalHeader(id)) return;
  const size_t headerLength = streamId + kPesHeaderLengthFromStreamId;
  if (headerLength >= kPacketSize) return;
  // The elementary stream starts after the header-length byte and the header it counts.
  const size_t elementary = headerLength + 1 + packet[headerLength];
  // In payload bytes, so that a header the packet's end cuts is still placed.
  sightings.PesPayloadAt = sightings.PayloadBytes + (elementary - payloadStart);
  // The patcher's own offsets: a video stream id, and the aspect byte inside this packet.
  if (SequenceAspectOffset(packet) != kNoField)
    sightings.ReachableAt = sightings.PesPayloadAt;
  if (elementary + sizeof kAc3Sync > kPacketSize) return;
  ++sightings.PayloadChecked;
  if ((packet[elementary] == kAdtsSyncHigh) && (packet[elementary + 1] & kAdtsSecondMask) == kAdtsSecond)
    ++sightings.AdtsPayloads;
  if (!WordAt(packet, elementary, kAc3Sync)) return;
  // Only a bsid of E-AC-3 tells the two apart: any other, or one the packet's
  // end cuts off, counts as AC-3, as the sync word alone would.
  const uint8_t bsid = elementary + kBsidOffset < kPacketSize ? packet[elementary + kBsidOffset] >> 3 : 0;
  if (bsid > kLastAc3Bsid && bsid <= kLastEac3Bsid)
    ++sightings.Eac3Payloads;
  else
    ++sightings.Ac3Payloads;
}

// Where a header found at position at of the stream lies, for the plug-in.
void CountWhere(StreamSightings& sightings, uint64_t at, uint8_t aspectCode) {
  if (at == sightings.ReachableAt) {
    ++sightings.SequenceHeadersReachable;
    ++sightings.ReachableAspects[aspectCode];
  } else if (at == sightings.PesPayloadAt) {
    ++sightings.SequenceHeadersCut;
  }
}

// Counts every 00 00 01 B3 and reads its next four bytes, in what was carried
// over and this payload.
void FindSequenceHeaders(StreamSightings& sightings, ConstTsPacket packet, size_t payload) {
  std::vector<uint8_t>& bytes = sightings.Carry;
  bytes.insert(bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(payload), packet.end());
  // The stream position of bytes[0]: PayloadBytes already counts this packet's payload.
  const uint64_t first = sightings.PayloadBytes - bytes.size();
  constexpr std::array<uint8_t, 4> kCode = {0x00, 0x00, 0x01, video::kSequenceHeaderCode};
  size_t consumed = 0;  // bytes that can hold no header still to be found
  for (auto found = std::search(bytes.begin(), bytes.end(), kCode.begin(), kCode.end()); found != bytes.end();
       found = std::search(found + 1, bytes.end(), kCode.begin(), kCode.end())) {
    const size_t at = static_cast<size_t>(found - bytes.begin());
    // The whole header start must be there; else the next packet may complete it.
    if (at + kSequenceHeaderStart > bytes.size()) break;
    const uint8_t* h = bytes.data() + at + kCode.size();
    const SequenceHeader header{static_cast<uint16_t>((h[0] << 4) | (h[1] >> 4)),
                                static_cast<uint16_t>(((h[1] & 0x0F) << 8) | h[2]),
                                static_cast<uint8_t>(h[3] >> video::kAspectShift),
                                static_cast<uint8_t>(h[3] & video::kFrameRateMask)};
    ++sightings.SequenceHeaders;
    CountWhere(sightings, first + at, header.AspectCode);
    sightings.AspectCodesSeen |= static_cast<uint16_t>(1u << header.AspectCode);
    if (!sightings.FirstSequenceHeader) sightings.FirstSequenceHeader = header;
    consumed = at + kSequenceHeaderStart;
  }
  // A header not found yet starts within the last seven bytes, if at all.
  const size_t keep = std::min(bytes.size() - consumed, kSequenceHeaderStart - 1);
  bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(keep));
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<uint8_t> PesStreamId(ConstTsPacket packet) {
  if (!PayloadUnitStart(packet)) return std::nullopt;
  const size_t payload = PesPayloadOffset(packet);
  if (payload == kNoField || !HasPesPrefix(packet, payload)) return std::nullopt;
  return packet[StreamIdOffset(payload)];
}

void Observe(StreamSightings& sightings, ConstTsPacket packet, bool lookForSequenceHeader, bool markedScrambled) {
  ++sightings.Packets;
  if (ScramblingControl(packet) != 0) ++sightings.ScrambledPackets;
  const size_t payload = PayloadStartOffset(packet);
  if (lookForSequenceHeader) ObserveSps(sightings.Sps, packet, payload, markedScrambled);
  if (payload >= kPacketSize) return;
  if (PayloadUnitStart(packet)) ObservePesStart(sightings, packet, payload);
  sightings.PayloadBytes += kPacketSize - payload;
  if (lookForSequenceHeader) FindSequenceHeaders(sightings, packet, payload);
}

void ObserveAfd(StreamSightings& sightings, ConstTsPacket packet) {
  const size_t payload = PayloadStartOffset(packet);
  static constexpr std::array<uint8_t, 4> kDtg1 = {'D', 'T', 'G', '1'};
  static constexpr std::array<uint8_t, 4> kUserData = {0x00, 0x00, 0x01, video::kUserDataStartCode};
  static constexpr std::array<uint8_t, 3> kUkProvider = {0xB5, 0x00, 0x31};
  constexpr uint8_t kActiveFormatFlag = 0x40;  // afd_data: '0', active_format_flag, 6 reserved bits
  constexpr uint8_t kActiveFormatMask = 0x0F;  // then 4 reserved bits and active_format
  const auto begin = packet.begin() + static_cast<std::ptrdiff_t>(std::min(payload, kPacketSize));
  for (auto found = std::search(begin, packet.end(), kDtg1.begin(), kDtg1.end()); found != packet.end();
       found = std::search(found + 1, packet.end(), kDtg1.begin(), kDtg1.end())) {
    const size_t at = static_cast<size_t>(found - packet.begin());
    const bool mpeg2 = at >= payload + kUserData.size() && std::equal(kUserData.begin(), kUserData.end(), found - 4);
    const bool h264 = at >= payload + kUkProvider.size() && std::equal(kUkProvider.begin(), kUkProvider.end(), found - 3);
    // The flag byte and the format byte after the identifier lie inside the packet.
    if ((!mpeg2 && !h264) || at + kDtg1.size() + 2 > kPacketSize) continue;
    if (!(packet[at + kDtg1.size()] & kActiveFormatFlag)) continue;
    ++sightings.AfdCodes[packet[at + kDtg1.size() + 1] & kActiveFormatMask];
  }
}

uint64_t AfdCount(const StreamSightings& sightings) {
  uint64_t n = 0;
  for (uint64_t count : sightings.AfdCodes) n += count;
  return n;
}

void WatchAnotherPid(StreamSightings& sightings) {
  sightings.Carry.clear();
  sightings.PesPayloadAt = kNoPosition;
  sightings.ReachableAt = kNoPosition;
  WatchAnotherPid(sightings.Sps);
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

uint64_t SequenceHeadersInside(const StreamSightings& sightings) {
  return sightings.SequenceHeaders - sightings.SequenceHeadersReachable - sightings.SequenceHeadersCut;
}

std::string SequenceHeadersText(const StreamSightings& sightings) {
  const uint64_t all = sightings.SequenceHeaders, reachable = sightings.SequenceHeadersReachable;
  if (!all) return {};
  const std::string reach = " within the plug-in's reach (starting a video PES packet's payload, with the aspect "
                            "byte in the same packet)";
  if (reachable == all)
    return (all == 1   ? std::string("the 1 sequence header is")
            : all == 2 ? std::string("both sequence headers are")
                       : "all " + std::to_string(all) + " sequence headers are") +
           reach;
  std::string text = std::to_string(reachable) + " of " + Plural(all, "sequence header", "sequence headers") +
                     (reachable == 1 ? " is" : " are") + reach + "; the plug-in leaves the other " +
                     std::to_string(all - reachable) + " as " + (all - reachable == 1 ? "it is" : "they are") + ":";
  const char* separator = " ";
  if (sightings.SequenceHeadersCut) {
    // Appended piece by piece: mingw's GCC 12 takes "text" + std::string&& for an overlapping copy.
    text.append(separator).append(std::to_string(sightings.SequenceHeadersCut));
    text += " cut by the packet's end (the aspect byte is in the next packet)";
    separator = ", ";
  }
  if (const uint64_t inside = SequenceHeadersInside(sightings))
    text.append(separator).append(std::to_string(inside)).append(" inside a PES packet (after other bytes of its payload)");
  return text;
}

std::string Ac3PayloadsText(const StreamSightings& sightings) {
  if (!sightings.PayloadChecked) return {};
  std::string text = std::to_string(sightings.Ac3Payloads) + " of " +
                     Plural(sightings.PayloadChecked, "PES payload opens", "PES payloads open") +
                     " with an AC-3 frame (sync word 0x0B77)";
  if (sightings.Eac3Payloads)
    text += ", " + std::to_string(sightings.Eac3Payloads) + " with an E-AC-3 frame (the same sync word, bsid 11 to 16)";
  return text;
}

std::string ScrambledText(const StreamSightings& sightings, const char* what) {
  if (!sightings.ScrambledPackets) return {};
  return std::string("the ") + what + " is scrambled: the plug-in sees no header to change (" +
         std::to_string(sightings.ScrambledPackets) + " of " + Plural(sightings.Packets, "packet", "packets") +
         " with transport_scrambling_control set; their payload is encrypted)";
}

std::string AspectName(uint8_t aspectCode) {
  switch (aspectCode) {
    case 1: return "1:1";
    case video::kAspectCode4x3: return "4:3";
    case video::kAspectCode16x9: return "16:9";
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
