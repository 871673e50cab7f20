/*
 * Runs one generation over three file channels and turns the way it ends into a result. The
 * channels are filled first, by open or by the in-memory entry point; generate then takes the
 * template through its passes into one state and feeds that state and the skeleton to the output.
 * Along the way opening_, reading_ and closing_ note which file is in use, and place reads them
 * after a throw to give the failure a location. run_guarded wraps all this, so files and job must
 * both outlive the body it calls.
 */
#include "job/generation_job.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "generate/generate.h"
#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/interrupt.h"
#include "text/line_file.h"

namespace qm {

namespace {

std::string failure_report(const FatalError& error, const std::string& tool) {
  std::string report = tool + ": ";
  if (error.has_place()) {
    report += error.file();
    if (error.line() > 0) {
      report += ':';
      report += std::to_string(error.line());
    }
    report += ": ";
  }
  report += error.message();
  return report;
}

}  // namespace

GenerationJob::GenerationJob(LineFiles& files, MessageLines& messages, std::string skeleton,
                             std::string tool)
    : files_(files), messages_(messages), skeleton_(std::move(skeleton)), tool_(std::move(tool)) {}

void GenerationJob::open(const std::string& template_name, const std::string& output_name) {
  if (!files_.is_open(kTemplateChannel)) open_channel(template_name, kTemplateChannel, false);
  if (!files_.is_open(kSkeletonChannel)) open_channel(skeleton_, kSkeletonChannel, false);
  if (!files_.is_open(kOutputChannel)) open_channel(output_name, kOutputChannel, true);
  opening_.clear();
}

void GenerationJob::generate(ProvenanceLog* log) {
  // The passes read no keys until the end: what they are given to show
  // is shown before each stretch of work.
  messages_.show();

  auto state = std::make_unique<GeneratorState>();
  InputLineFile& template_file = files_.input(kTemplateChannel);
  // Switched on before the first pass reads, since advice later asks this file for the first such
  // line.
  template_file.watch_line_feeds();
  template_ = &template_file;
  reading_ = &template_file;
  read_screen_layout(state.get(), template_file);
  read_field_list(state.get(), template_file);
  classify_fields(state.get());
  read_entries(state.get(), template_file, messages_);
  messages_.show();

  InputLineFile& skeleton = files_.input(kSkeletonChannel);
  // From here a failure is placed in the skeleton. template_ stays set, but advice compares file
  // names before it speaks of the template.
  reading_ = &skeleton;
  dispatch_skeleton(state.get(), skeleton, files_.output(kOutputChannel), log);
  // place tests reading_ first, so it must be null before closing, or a failed close would be
  // blamed on the skeleton.
  reading_ = nullptr;

  // Closed before any closing lines, so that a failure to write out the
  // last of the output never stands under "Program Generated".
  closing_ = files_.output(kOutputChannel).name();
  files_.close_all();
  closing_.clear();
  template_ = nullptr;
}

void GenerationJob::place(FatalError& error) const {
  if (reading_ != nullptr) {
    error.set_place_if_unknown(reading_->name(), reading_->line_number());
  } else if (!opening_.empty()) {
    error.set_place_if_unknown(opening_, 0);
  } else if (!closing_.empty()) {
    error.set_place_if_unknown(closing_, 0);
  }
}

std::string GenerationJob::advice(const FatalError& error) const {
  // The null test comes first because the later conditions dereference template_. A first line of
  // 0 means that no such line was met.
  if (template_ == nullptr || error.kind() != Failure::InputPastEnd ||
      error.file() != template_->name() || template_->first_line_feed_line() == 0) {
    return {};
  }
  return tool_ + ": " + template_->name() + ":" +
         std::to_string(template_->first_line_feed_line()) + ": " + kLoneLineFeedNote;
}

void GenerationJob::open_channel(const std::string& name, int channel, bool output) {
  // Noted before the attempt, so the name is still there if opening throws; open clears it only
  // once all channels are open.
  opening_ = name;
  if (output) {
    files_.open_output(name, channel);
  } else {
    files_.open_input(name, channel);
  }
}

RunResult failed_run(int exit_status, std::string report) {
  RunResult result;
  result.exit_status = exit_status;
  result.report = std::move(report);
  return result;
}

RunResult interrupted_run(int signal, const std::string& tool) {
  // Signal 2, for example, gives exit status 130.
  return failed_run(128 + signal, tool + ": interrupted");
}

RunResult run_guarded(LineFiles& files, const GenerationJob& job,
                      const std::function<RunResult()>& body) {
  try {
    return body();
  } catch (FatalError& error) {
    job.place(error);  // before the files, which it reads, are freed
    std::string report = failure_report(error, job.tool());
    // Comes after place, whose file name it compares, and before abandon_all, because it still
    // reads the template's reader.
    const std::string advice = job.advice(error);
    if (!advice.empty()) report += "\n" + advice;
    files.abandon_all();  // a replaced output stays as it was
    RunResult result = failed_run(kExitFailure, report);
    result.failure = error.kind();
    result.failed_file = error.file();
    return result;
  } catch (const RunInterrupted& stop) {
    files.abandon_all();
    return interrupted_run(stop.signal, job.tool());
  } catch (const std::bad_alloc&) {
    // This handler has to precede the one for std::exception, the base class of std::bad_alloc,
    // which would otherwise catch it.
    files.abandon_all();
    return failed_run(kExitFailure, job.tool() + ": out of memory");
  } catch (const std::exception& error) {
    files.abandon_all();
    return failed_run(kExitFailure, job.tool() + ": " + error.what());
  }
}

RunResult run_in_memory(MessageLines& messages, std::string template_data,
                        const std::string& template_name, std::string skeleton_data,
                        const std::string& skeleton_name, std::string* program,
                        const char* tool) {
  LineFiles files;
  GenerationJob job(files, messages, skeleton_name, tool);
  return run_guarded(files, job, [&] {
    // The channels are filled inside the guarded body, so a failure here also becomes a result,
    // and job.open is not needed.
    files.open_input_text(std::move(template_data), template_name, kTemplateChannel);
    files.open_input_text(std::move(skeleton_data), skeleton_name, kSkeletonChannel);
    files.open_output_text(program, {}, kOutputChannel);
    job.generate();
    return RunResult{};
  });
}

}  // namespace qm
