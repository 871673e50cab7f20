// The run driver: the whole life of one run, from the start screen to the closing lines.
#pragma once

#include <string>

#include "driver/text_console.h"
#include "job/generation_job.h"

namespace qm {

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

// The same generation from bytes in memory (run_in_memory) is the
// companion tools', in job/generation_job.h.

}  // namespace qm
