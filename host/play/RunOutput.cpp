// The run's output chosen once, and each way's steps: the claim and undo
// before the recording is read, the sink, the commit.
#include "host/play/RunOutput.h"

#include "host/inplace/LeftFiles.h"
#include "host/os/FileLoops.h"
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

namespace {

// Whether a journal (or anything) has the journal's name in the claimed file's folder.
bool JournalBeside(const InPlaceLock& lock) {
  const std::optional<sys::NameFacts> facts = sys::FactsIn(lock.Where().Folder, JournalNameOf(lock.Where().Name));
  return !facts || facts->What != sys::Kind::kMissing;  // one that cannot be asked about is looked at, and refused
}

}  // namespace

RunOutput::RunOutput(const OutputPlan& plan, const std::string& input, bool quiet)
    : plan_(plan), input_(input), quiet_(quiet) {
  if (!IsInPlace(plan_)) return;
  // Before the journal is looked at: a second run must not take a live journal for an interrupted one.
  lock_ = std::make_unique<InPlaceLock>(input_);
  // A journal an interrupted run left is undone first, whichever way the file is patched now.
  if (plan_.Way == OutputWay::kInPlaceChangedBytes || JournalBeside(*lock_)) {
    std::unique_ptr<InPlaceFiles> files = OpenInPlaceFiles(input_, *lock_);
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

std::unique_ptr<InputFile> RunOutput::OpenInput() const {
  // In place the file read is the file written: one handle, opened once.
  if (lock_) return std::make_unique<InputFile>(input_, lock_->Recording(), lock_->Where());
  return std::make_unique<InputFile>(input_);
}

void RunOutput::CheckInput(const InputFile& input) {
  if (IsInPlace(plan_) || quiet_ || !input.IsRegularFile()) return;
  if (const std::optional<LeftJournal> left = JournalLeftBeside(input_))
    Notice(HalfPatchedWarning(input_, UndoJournalPath(input_), left->Owner));
}

void RunOutput::RemoveDeadRunsCopiesAt(const sys::Place& place) const {
  for (const std::string& removed : RemoveDeadRunsCopies(place))
    if (!quiet_) Notice("removed " + removed + ", the unfinished copy of a run that no longer runs");
}

ByteSource& RunOutput::Open(ByteSource& stream) {
  // What killed runs left beside the target goes (this run's own copy, if
  // made already, belongs to a live run and stays).
  switch (plan_.Way) {
    case OutputWay::kInPlaceChangedBytes: {
      RemoveDeadRunsCopiesAt(lock_->Where());
      auto patch = std::make_unique<InPlacePatch>(*files_);
      patch_ = patch.get();
      sink_ = std::move(patch);
      return patch_->Watch(stream);
    }
    case OutputWay::kInPlaceWholeCopy: {
      // Written in the claimed file's folder and renamed over its name there.
      sys::Place place = lock_->Where();
      place.Folder = sys::Duplicate(place.Folder);
      if (place.Folder == sys::kNoFile) ThrowSystemError("write", input_);
      RemoveDeadRunsCopiesAt(place);
      sink_ = std::make_unique<OutputFile>(plan_.Target, std::move(place), /*durable=*/true);
      break;
    }
    case OutputWay::kStandardOutput:
      sink_ = std::make_unique<OutputFile>();
      break;
    case OutputWay::kCopy: {
      auto output = std::make_unique<OutputFile>(plan_.Target, /*durable=*/false);
      RemoveDeadRunsCopiesAt(output->Where());
      sink_ = std::move(output);
      break;
    }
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
