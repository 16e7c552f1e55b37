// Where a play run writes, chosen once from the command line: a copy, standard
// output, or the recording itself (by its changed bytes or by a whole copy).
// The run asks the output what it needs and never tests the choice again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/inplace/InPlaceFiles.h"
#include "host/inplace/InPlaceLock.h"
#include "host/inplace/InPlacePatch.h"
#include "host/os/ByteStreams.h"
#include "host/os/HostFiles.h"

namespace ambrelt::host {

enum class OutputWay {
  kCopy,                // a new file, renamed over its target once complete
  kStandardOutput,      // written as it comes
  kInPlaceChangedBytes, // the recording itself: its changed bytes, after an undo journal
  kInPlaceWholeCopy,    // the recording itself: a complete copy renamed over it
};

struct OutputPlan {
  OutputWay Way = OutputWay::kCopy;
  std::string Target;  // the file written (the recording itself in place); empty for standard output
};

// output: the -o argument ("-" for standard output), empty with inPlace.
OutputPlan ChooseOutput(const std::string& input, const std::string& output, bool inPlace, bool wholeCopy);
bool IsInPlace(const OutputPlan& plan);

// The output of one run, from before the recording is opened until it is put in place.
class RunOutput {
 public:
  // In place: the recording is claimed, and an interrupted run's journal
  // undone, before it is opened for reading. Throws HostError.
  RunOutput(const OutputPlan& plan, const std::string& input, bool quiet);
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  // The recording opened for reading: in place, the very file this run
  // claimed (through the claim's handle, its name never looked up again);
  // else by its name, any file, pipe or device. Throws HostError.
  std::unique_ptr<InputFile> OpenInput() const;
  // Not in place: a warning when an interrupted in-place run left the
  // recording half patched.
  void CheckInput(const InputFile& input);
  // Opens the output; returns what the packet loop reads (stream, or stream
  // watched for the changed bytes).
  ByteSource& Open(ByteSource& stream);
  OutputSink& Sink() { return *sink_; }
  // Puts the output in place; in place only when the recording is still as
  // it was read. A SIGINT, SIGTERM or SIGHUP meanwhile waits, and is answered
  // with one line ("stopped by SIGTERM: the file is fully patched") before it
  // ends the run.
  void Commit(const InputFile& input);
  // By changed bytes: how many went into the file.
  std::optional<uint64_t> WrittenInPlace() const;

 private:
  // From an in-place run's claim, or another output's opening, until the commit,
  // an ending signal says what became of the output.
  void SayOnSignalBeforeWriting();
  void RemoveDeadRunsCopiesAt(const sys::Place& place) const;
  // After a signal during the write step: what became of the output.
  std::string OutcomeOfSuccess() const;
  std::string OutcomeOfFailure() const;

  OutputPlan plan_;
  std::string input_;
  bool quiet_;
  std::unique_ptr<InPlaceLock> lock_;     // in place: this run's alone until it ends, the file found once
  std::unique_ptr<InPlaceFiles> files_;   // by changed bytes: the recording and its journal
  std::unique_ptr<OutputSink> sink_;
  InPlacePatch* patch_ = nullptr;         // sink_, when by changed bytes
};

}  // namespace ambrelt::host
