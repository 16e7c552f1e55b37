// Keywords held against the recording's tables and payloads.
#include "host/entries/RecordingWarnings.h"

#include "host/text/Words.h"
#include "host/tuning/PictureEvidence.h"

namespace ambrelt::host {

// Holds an entry's keywords against the evidence of one stream and words the conflict as a
// sentence; an empty string means there is nothing to say. ListedStream finds the PMT side of that
// evidence, and the warnings take it as StreamEvidence, whose two pointers are tested before use.
// The functions keep no state, but OtherVideoWarning asks ScrambledVideoWarning first, so that one
// video PID does not get both sentences.
const ElementaryStream* ListedStream(const StreamPsi& psi, uint16_t sid, uint16_t pid) {
  const ElementaryStream* elsewhere = nullptr;
  for (const Programme& programme : psi.Programmes)
    for (const ElementaryStream& stream : programme.Streams) {
      if (stream.Pid != pid) continue;
      if (programme.Sid == sid) return &stream;
      // Several programmes may list the PID: the first one outside sid is kept as a fallback while
      // the search goes on for sid itself.
      if (!elsewhere) elsewhere = &stream;
    }
  return elsewhere;
}

std::string ScrambledVideoWarning(const TChannelRecord& entry, const StreamEvidence& video) {
  if (!(entry.PatchFlags & kPatchAspectMask) || !video.Seen) return {};
  const StreamSightings& seen = *video.Seen;
  // A single sequence header or parameter set proves that some video was readable, so scrambled
  // packets alone do not bring the warning.
  if (!seen.ScrambledPackets || seen.SequenceHeaders || seen.Sps.Seen[0] + seen.Sps.Seen[1]) return {};
  return KeywordsText(entry.PatchFlags & kPatchAspectMask) + " edits nothing: on VPID " + PidText(entry.VPID) + " " +
         ScrambledText(seen, "video");
}

std::string GuideAspectWarning(const TChannelRecord& entry, const StreamPsi& psi, const StreamEvidence& video,
                               const std::string& where) {
  if (!(entry.PatchFlags & kPatchAspectMask)) return {};
  for (const Programme& programme : psi.Programmes) {
    if (programme.Sid != entry.SID) continue;
    const std::optional<PictureEvidence> says = BroadcastSays(programme, video.Seen);
    // The first programme with the entry's SID decides: when it gives no evidence, a later one
    // with the same SID is not asked.
    if (!says) return {};
    // 16:9 wins when both keywords are set, as the patcher writes it.
    const bool wide = (entry.PatchFlags & kPatchAspect16x9) != 0;
    // With both keywords set and a 4:3 broadcast, wide is true and the sentence says that 16:9
    // contradicts; with a 16:9 broadcast nothing is said.
    if (IsWide(says->Shape) == wide) return {};
    return std::string(wide ? "16:9" : "4:3") + " contradicts the broadcaster: for service " + PidText(entry.SID) +
           where + ", " + says->Text;
  }
  return {};
}

std::string OtherVideoWarning(const TChannelRecord& entry, const StreamEvidence& video, const std::string& where) {
  if (!(entry.PatchFlags & kPatchAspectMask) || !video.Listed || video.Listed->IsMpegVideo) return {};
  if (!ScrambledVideoWarning(entry, video).empty()) return {};
  const std::string keywords = KeywordsText(entry.PatchFlags & kPatchAspectMask);
  const std::string is = "VPID " + PidText(entry.VPID) + " is " + video.Listed->Codec + where;
  const SpsSightings* sps = video.Seen ? &video.Seen->Sps : nullptr;
  // This return also covers a null sps, so the code below may dereference it.
  if (!sps || sps->Seen[0] + sps->Seen[1] == 0)
    return keywords + " edits nothing: " + is + ", and no sequence parameter set of it was seen at a video PES "
           "start, the only place where the plug-in sets its aspect";
  const bool wide = (entry.PatchFlags & kPatchAspect16x9) != 0;
  const std::string cannot = CannotChangeText(*sps, wide);
  if (cannot.empty()) return {};
  uint64_t set = 0;
  // Sums the sets that can be changed to the wanted shape over the first index of Fates. Counts of
  // 3 and 0 give "every picture", as some can be edited; a sum of 0 gives "any picture" and adds
  // the offline fix, if there is one.
  for (const auto& byWanted : sps->Fates) set += byWanted[WantedIndex(wide)][static_cast<size_t>(SpsFate::kSet)];
  const std::string offline = set ? std::string() : OfflineFixText(*sps, wide);
  return keywords + (set ? " cannot change every picture in place: " : " cannot change any picture in place: ") + is +
         "; " + cannot + (offline.empty() ? "" : "; " + offline);
}

std::string Ac3PesWarning(const TChannelRecord& entry, const StreamEvidence& audio) {
  if (!(entry.PatchFlags & kPatchAc3Pes) || (entry.AC3 & kAc3LowNibbleMask) != kAc3IsAc3) return {};
  const bool payloadsSay = audio.Seen && audio.Seen->PayloadChecked > 0;
  // Any AC-3 sync word at a payload start: AC-3 under an MPEG-audio id, what AC3PES is for.
  if (payloadsSay && audio.Seen->Ac3Payloads > 0) return {};
  // Payloads outrank the PMT: once some were checked and none was AC-3, the warning stands even if
  // the PMT lists AC-3. Without them, a listed audio stream that is not AC-3 is needed, so carries
  // below is never left without a source.
  if (!payloadsSay && (!audio.Listed || audio.Listed->IsAc3 || !audio.Listed->IsAudio)) return {};
  std::string carries;
  if (audio.Listed) carries = audio.Listed->Codec + " (stream type " + Hex8(audio.Listed->StreamType) + ")";
  if (payloadsSay) carries += (carries.empty() ? "" : ": ") + Ac3PayloadsText(*audio.Seen);
  return "AC3PES on APID " + PidText(entry.APID) + ", which carries " + carries +
         ", not AC-3: the plug-in still relabels its PES packets as private stream 1 (0xBD), and players then "
         "take the audio for AC-3 and cannot play it";
}

}  // namespace ambrelt::host
