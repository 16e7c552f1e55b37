// The bits of a new sample aspect ratio, placed in escaped bytes and checked
// against the emulation-prevention rule.
#include "video/AspectEdit.h"

namespace ambrelt::video {

namespace {

// Translates reads that found no aspect. PlanSpsAspect handles kAspect itself; it is listed here
// so that the switch names each value without a default.
AspectOutcome OutcomeOf(SpsRead read) {
  switch (read) {
    case SpsRead::kNoVui: return AspectOutcome::kNoVui;
    case SpsRead::kNoAspectInfo: return AspectOutcome::kNoAspectInfo;
    case SpsRead::kTruncated: return AspectOutcome::kTruncated;
    case SpsRead::kAspect:
    case SpsRead::kMalformed: break;
  }
  return AspectOutcome::kMalformed;
}

// Writes count bits of value (most significant first) at the reader's next
// bits, into the plan's edits; reader moves past them.
bool PlaceBits(BitReader& reader, uint32_t value, unsigned count, AspectPlan& plan) {
  for (unsigned i = count; i-- > 0;) {
    const BitPlace place = NextBitPlace(reader);
    if (place.At >= reader.End) return false;
    // Places only move forward, so comparing with the last edit shows whether this byte already
    // has one, even across calls. A new edit starts from the original byte, which preserves the
    // neighbouring bits.
    if (plan.EditCount == 0 || plan.Edits[plan.EditCount - 1].At != place.At) {
      // The worst case for 40 bits starts at a byte's last bit: 1 + 4 * 8 + 7 bits, which is 6
      // bytes.
      if (plan.EditCount == kMaxByteEdits) return false;
      plan.Edits[plan.EditCount++] = ByteEdit{place.At, ByteAt(reader.Bytes, place.At)};
    }
    uint8_t& byte = plan.Edits[plan.EditCount - 1].Value;
    byte = static_cast<uint8_t>(((value >> i) & 1u) ? (byte | place.Mask) : (byte & ~place.Mask));
    // Only moves the reader on; the bit is discarded. It reads the original bytes, so escape bytes
    // are stepped over where they stand now.
    ReadBits(reader, 1);
  }
  return true;
}

// Drops the bytes whose value stays.
void KeepChangedBytes(AspectPlan& plan) {
  // Compacts in place: kept never passes i, and the order EscapesStayValid relies on survives.
  size_t kept = 0;
  for (size_t i = 0; i < plan.EditCount; ++i) {
    if (plan.Edits[i].Value != ByteAt(plan.Sps.IdcAt.Bytes, plan.Edits[i].At)) plan.Edits[kept++] = plan.Edits[i];
  }
  plan.EditCount = kept;
}

}  // namespace

bool EscapesStayValid(EscapedBytes bytes, size_t begin, size_t end, const ByteEdit* edits, size_t editCount) {
  EscapeState before;
  EscapeState after;
  size_t next = 0;  // the next edit; edits are in order
  for (size_t i = begin; i < end; ++i) {
    const uint8_t original = ByteAt(bytes, i);
    uint8_t edited = original;
    // Edits must be ascending and lie within begin and end: one before begin would never match and
    // would block those after it.
    if (next < editCount && edits[next].At == i) edited = edits[next++].Value;
    const EscapeStep was = StepEscape(before, original);
    const EscapeStep is = StepEscape(after, edited);
    // The original and the edited bytes must take the same step at each position. If 00 00 03
    // becomes 01 00 03, the 03 turns from an escape byte into data, and the edit is refused.
    if (is == EscapeStep::kInvalid || is != was) return false;
  }
  return before == after;
}

SpsAspect ReadSpsAt(EscapedBytes bytes, size_t begin, VideoCodec codec) {
  const size_t end = NalUnitEnd(bytes, begin);
  const BitReader reader = StartReading(bytes, begin, end);
  SpsAspect sps = codec == VideoCodec::kH264 ? ReadH264Sps(reader) : ReadHevcSps(reader);
  // A NAL unit that ends inside the bytes holds its whole syntax: one read past its end is too short.
  if (sps.Cut && end < Size(bytes)) sps.Result = SpsRead::kMalformed;
  return sps;
}

AspectPlan PlanSpsAspect(EscapedBytes bytes, size_t begin, VideoCodec codec, Ratio wanted) {
  return PlanReadSps(bytes, begin, ReadSpsAt(bytes, begin, codec), wanted);
}

AspectPlan PlanReadSps(EscapedBytes bytes, size_t begin, const SpsAspect& sps, Ratio wanted) {
  AspectPlan plan;
  const size_t end = NalUnitEnd(bytes, begin);
  plan.Sps = sps;
  if (plan.Sps.Result != SpsRead::kAspect) {
    plan.Outcome = OutcomeOf(plan.Sps.Result);
    return plan;
  }
  plan.Choice = ChooseAspect(plan.Sps, wanted);
  switch (plan.Choice.Verdict) {
    case AspectVerdict::kAlreadyWanted: plan.Outcome = AspectOutcome::kAlreadyWanted; return plan;
    case AspectVerdict::kNoTableValue: plan.Outcome = AspectOutcome::kNoTableValue; return plan;
    case AspectVerdict::kRatioTooLarge: plan.Outcome = AspectOutcome::kRatioTooLarge; return plan;
    case AspectVerdict::kChange: break;
  }
  BitReader writer = plan.Sps.IdcAt;
  bool placed = PlaceBits(writer, plan.Choice.Idc, 8, plan);
  if (plan.Choice.Idc == kExtendedSar) {
    placed = placed && PlaceBits(writer, plan.Choice.SarWidth, 16, plan);
    placed = placed && PlaceBits(writer, plan.Choice.SarHeight, 16, plan);
  }
  KeepChangedBytes(plan);
  if (!placed || !EscapesStayValid(bytes, begin, end, plan.Edits.data(), plan.EditCount)) {
    plan.EditCount = 0;
    plan.Outcome = AspectOutcome::kEscapeWouldChange;
    return plan;
  }
  plan.Outcome = AspectOutcome::kChange;
  return plan;
}

}  // namespace ambrelt::video
