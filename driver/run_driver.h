// The run driver: the whole life of one run, from the start screen to the closing lines.
#pragma once

#include <string>

#include "driver/text_console.h"

namespace qm {

// How a run ended. The report is for standard error, to be printed after the
// console has been finished (the terminal given back); empty when there is
// none.
struct RunResult {
  int exit_status = 0;
  std::string report;
};

// Exit statuses besides 0 (every end the program decides itself) and
// 128 + signal (an interrupted run).
inline constexpr int kExitFailure = 1;

// The skeleton program, always this bare name in the current directory.
inline constexpr const char* kSkeletonName = "RMCBL-I.QVX";

// The two lines that end a successful run.
inline constexpr const char* kGeneratedLine =
    "Program Generated. If something is wrong, unzip the example and try it";
inline constexpr const char* kSupportLine =
    "Send your template to Orvane, support@orvane.example, and we will examine it";

// Runs the dialogue on the console, then the template passes and the
// skeleton pass. Every file is closed on return, whatever the end; the
// console is left as the run left it, not yet finished.
RunResult run_generator(TextConsole& console);

}  // namespace qm
