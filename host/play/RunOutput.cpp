// The run's output chosen once, and each way's steps: the claim and undo
// before the recording is read, the sink, the commit.
#include "host/play/RunOutput.h"

#include "host/inplace/LeftFiles.h"
#include "host/os/FileSystem.h"
#include "host/os/HostError.h"
#include "host/text/Messages.h"

namespace ambrelt::host {

OutputPlan ChooseOutput(const std::string& input, const std::string& output, bool inPlace, bool wholeCopy) {
  if (inPlace) return {wholeCopy ? OutputWay::kInPlaceWholeCopy : OutputWay::kInPlaceChangedBytes, input};
  if (output == kStandardStream) return {OutputWay::kStandardOutput, {}};
  return {OutputWay::kCopy, output};
}

bool IsInPlace(const OutputPlan& plan) {
  return plan.Way == OutputWay::kInPlaceChangedBytes || plan.Way == OutputWay::kInPlaceWholeCopy;
}

RunOutput::RunOutput(const OutputPlan& plan, const std::string& input, bool quiet)
    : plan_(plan), input_(input), quiet_(quiet) {
  if (!IsInPlace(plan_)) return;
  // Before the journal is looked at: a second run must not take a live journal for an interrupted one.
  lock_ = std::make_unique<InPlaceLock>(input_);
  // A journal an interrupted run left is undone first, whichever way the file is patched now.
  if (plan_.Way == OutputWay::kInPlaceChangedBytes || UndoJournalExists(input_)) {
    std::unique_ptr<InPlaceFiles> files = OpenInPlaceFiles(input_);
    const std::optional<uint64_t> restored = UndoInterruptedRun(*files);
    if (restored && !quiet_)
      Notice("put back " + std::to_string(*restored) + " bytes of " + input_ +
             " from the undo journal of an interrupted run");
    if (plan_.Way == OutputWay::kInPlaceChangedBytes) files_ = std::move(files);
  }
  // From the claim on, a signal ends the run with its one line, while the
  // recording's tables are still being read too.
  SayOnSignalBeforeWriting();
}

RunOutput::~RunOutput() { sys::SayOnEndingSignal({}, {}); }

InputFile::Expect RunOutput::InputExpected() const {
  return IsInPlace(plan_) ? InputFile::Expect::kRegular : InputFile::Expect::kAny;
}

void RunOutput::CheckInput(const InputFile& input) {
  // A file --in-place reads must be the one it writes, as it was when the run began.
  if (files_ && !SameFile(files_->Identity(), input.Identity()))
    RefuseInPlace(input_, "its name was given to another file as the run began");
  if (!IsInPlace(plan_) && !quiet_ && input.IsRegularFile() && UndoJournalExists(input_))
    Notice(HalfPatchedWarning(input_, UndoJournalPath(input_)));
}

ByteSource& RunOutput::Open(ByteSource& stream) {
  // Before this run's own copy is made beside the target: what killed runs left there goes.
  if (plan_.Way != OutputWay::kStandardOutput)
    for (const std::string& removed : RemoveDeadRunsCopies(plan_.Target))
      if (!quiet_) Notice("removed " + removed + ", the unfinished copy of a run that no longer runs");
  switch (plan_.Way) {
    case OutputWay::kInPlaceChangedBytes: {
      auto patch = std::make_unique<InPlacePatch>(*files_);
      patch_ = patch.get();
      sink_ = std::move(patch);
      return patch_->Watch(stream);
    }
    case OutputWay::kInPlaceWholeCopy:
      sink_ = std::make_unique<OutputFile>(plan_.Target, /*durable=*/true);
      break;
    case OutputWay::kStandardOutput:
      sink_ = std::make_unique<OutputFile>();
      break;
    case OutputWay::kCopy:
      sink_ = std::make_unique<OutputFile>(plan_.Target, /*durable=*/false);
      break;
  }
  SayOnSignalBeforeWriting();
  return stream;
}

void RunOutput::SayOnSignalBeforeWriting() {
  // A signal before the write step removes this run's own files and ends
  // it: nothing was written where the output goes.
  if (plan_.Way == OutputWay::kStandardOutput) return;
  const std::string after = IsInPlace(plan_) ? "the file is untouched" : "no output was written";
  sys::SayOnEndingSignal(std::string(kProgramName) + ": stopped by ", ": " + after + "\n");
}

void RunOutput::Commit(const InputFile& input) {
  // In place, the file must still be what was read: else the writes would
  // land in bytes the run never saw, or grow it back.
  if (IsInPlace(plan_)) {
    const std::string change = input.ChangeSinceOpen();
    if (!change.empty())
      throw HostError("cannot patch " + input_ + " in place: " + change + "; nothing was written");
  }
  // An ending signal during the write step waits until it is over, and is
  // then answered with what became of the file before it ends the run.
  const sys::EndingSignalsHeld held;
  sys::SayOnEndingSignal({}, {});
  try {
    sink_->Commit();
  } catch (const HostError& failure) {
    if (const std::optional<std::string> signal = sys::WaitingEndingSignal()) {
      Fail(failure.what());
      Notice("stopped by " + *signal + ": " + OutcomeOfFailure());
    }
    throw;
  }
  if (const std::optional<std::string> signal = sys::WaitingEndingSignal())
    Notice("stopped by " + *signal + ": " + OutcomeOfSuccess());
}

std::string RunOutput::OutcomeOfSuccess() const {
  return IsInPlace(plan_) ? "the file is fully patched" : "the output " + plan_.Target + " is complete";
}

std::string RunOutput::OutcomeOfFailure() const {
  if (files_ && files_->JournalExists())
    return "the undo journal " + files_->JournalName() + " will restore the file at the next --in-place run";
  return IsInPlace(plan_) ? "the file is untouched" : "no output was written";
}

std::optional<uint64_t> RunOutput::WrittenInPlace() const {
  return patch_ ? std::optional<uint64_t>(patch_->ChangedBytes()) : std::nullopt;
}

}  // namespace ambrelt::host
