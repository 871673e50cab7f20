// The run driver: the whole life of one run, from the start screen to the closing lines.
#pragma once

#include <string>

#include "driver/text_console.h"
#include "text/fatal_error.h"

namespace qm {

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

// Exit statuses besides 0 (every end the program decides itself) and
// 128 + signal (an interrupted run).
inline constexpr int kExitFailure = 1;

// The skeleton program's name: in the current directory, or the installed one.
inline constexpr const char* kSkeletonName = "RMCBL-I.QVX";

// The two lines that end a successful run.
inline constexpr const char* kGeneratedLine =
    "Program Generated. If something is wrong, unzip the example and try it";
inline constexpr const char* kSupportLine =
    "Send your template to Orvane, support@orvane.example, and we will examine it";

// Runs the dialogue on the console, then the template passes and the
// skeleton pass, with the skeleton read from skeleton (the bare name in the
// current directory by default; reports name it as given). Every file is
// closed on return, whatever the end; the console is left as the run left
// it, not yet finished.
RunResult run_generator(TextConsole& console, const std::string& skeleton = kSkeletonName);

// The same run without the dialogue, for names given on the command line
// (UTF-8, passed unchanged): nothing is drawn, no progress or closing lines;
// the console receives only what the template passes write (the entry
// messages). A template that does not exist is a failure.
RunResult run_named(TextConsole& console, const std::string& template_name,
                    const std::string& output_name, const std::string& skeleton);

// The same generation from bytes in memory, for the companion tools: the
// template and the skeleton are read from their texts (reports name them as
// given) and the program is appended to *program, which holds a part of it
// after a failure. Reports begin with tool instead of "quellmark".
RunResult run_in_memory(TextConsole& console, std::string template_data,
                        const std::string& template_name, std::string skeleton_data,
                        const std::string& skeleton_name, std::string* program,
                        const char* tool = "quellmark");

}  // namespace qm
