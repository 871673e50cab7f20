// One generation job: the three files opened, the template passes and the skeleton pass, and the report of a failure.
#pragma once

#include <functional>
#include <string>

#include "template/message_lines.h"
#include "text/fatal_error.h"

namespace qm {

class InputLineFile;
class LineFiles;
class ProvenanceLog;

// How a run ended. The report is for standard error, to be printed after the
// console has been finished (the terminal given back); empty when there is
// none.
struct RunResult {
  int exit_status = 0;
  std::string report;
  // For a failure of the generator: its kind and the file it names (empty
  // when none), for the caller that adds to the report.
  Failure failure = Failure::Other;
  std::string failed_file;
};

// The skeleton program's file name: in the current directory, or the
// installed one.
inline constexpr const char* kSkeletonName = "RMCBL-I.QVX";

// Exit statuses besides 0 (every end the program decides itself) and
// 128 + signal (an interrupted run).
inline constexpr int kExitFailure = 1;

// The generation proper over the channels of files, its entry messages
// written to messages, with the place of a failure kept for its report.
class GenerationJob {
 public:
  // skeleton: the skeleton's name, to open; tool: the program's name that
  // begins every report.
  GenerationJob(LineFiles& files, MessageLines& messages, std::string skeleton,
                std::string tool = "quellmark");

  // Opens each of the three channels that is not open yet (the template may
  // be open from the dialogue's test, all three for a run in memory); the
  // names as the system takes them.
  void open(const std::string& template_name, const std::string& output_name);
  // Reads the template and the skeleton to their ends, writing the program,
  // then closes every file; log, when given, notes where each program line
  // came from. What the messages are to show is shown before each stretch of
  // work, which may be long (a large template, a slow disk or pipe).
  void generate(ProvenanceLog* log = nullptr);

  // Adds the place where the run was when the failure came, unless the
  // failure carries its own.
  void place(FatalError& error) const;
  // A second report line for a failure that a template with Unix line ends
  // leads to; empty otherwise.
  std::string advice(const FatalError& error) const;
  const std::string& tool() const { return tool_; }

 private:
  void open_channel(const std::string& name, int channel, bool output);

  LineFiles& files_;
  MessageLines& messages_;
  std::string skeleton_;
  std::string tool_;
  const InputLineFile* template_ = nullptr;
  const InputLineFile* reading_ = nullptr;
  std::string opening_;
  std::string closing_;
};

// The result of a run that ended with exit_status and report.
RunResult failed_run(int exit_status, std::string report);
// The result of a run that a signal stopped.
RunResult interrupted_run(int signal, const std::string& tool = "quellmark");

// Runs body, which fills files through job, and turns each way it can end
// (a FatalError, a signal, memory running out) into the run's result; after
// a failure every file is abandoned, a replaced output left as it was.
RunResult run_guarded(LineFiles& files, const GenerationJob& job,
                      const std::function<RunResult()>& body);

// The generation from bytes in memory, for the companion tools: the
// template and the skeleton are read from their texts (reports name them as
// given) and the program is appended to *program, which holds a part of it
// after a failure. Reports begin with tool instead of "quellmark".
RunResult run_in_memory(MessageLines& messages, std::string template_data,
                        const std::string& template_name, std::string skeleton_data,
                        const std::string& skeleton_name, std::string* program,
                        const char* tool = "quellmark");

}  // namespace qm
