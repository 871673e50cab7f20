#include "driver/run_driver.h"

#include <memory>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "driver/field_editor.h"
#include "generate/generate.h"
#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/cp437.h"
#include "text/fatal_error.h"
#include "text/interrupt.h"
#include "text/line_file.h"

namespace qm {

namespace {

// The two input fields: row, first column, width.
constexpr int kTemplateRow = 12;
constexpr int kOutputRow = 14;
constexpr int kFieldColumn = 23;
constexpr int kFieldWidth = 35;

constexpr int kProgressRow = 24;

// How the dialogue ended when it did not give two names.
enum class DialogueEnd {
  Names,
  TemplateNotFound,
  EmptyOutput,
  Escaped,
  InputEnded,
  Interrupted,
  Refused
};

struct Dialogue {
  DialogueEnd end = DialogueEnd::Names;
  Text template_name;  // as typed: code page 437
  Text output_name;    // as typed, ".CBL" added where due
  int signal = 0;
};

void write_line_at(TextConsole& console, int row, int column, std::string_view text) {
  console.move_cursor(row, column);
  console.write_line(text);
}

void draw_start_screen(TextConsole& console) {
  console.clear_screen();
  console.set_colours(kLightGrey, kBlack);
  write_line_at(console, 2, 23, "Quellmark");
  write_line_at(console, 3, 30, "Ver. 1.0 - Orvane");
  write_line_at(console, kTemplateRow, kFieldColumn - 1, "[");
  write_line_at(console, kTemplateRow, kFieldColumn + kFieldWidth, "]");
}

// Names reach the operating system as UTF-8; the cells hold code page 437.
std::string system_name(const Text& typed) { return cp437_to_utf8(typed); }

// True when opening the template fails because there is no such file. The
// template opened stays open on its channel for the run, so that a FIFO is
// opened once. Any other refusal (a directory, missing permission, an empty
// name) is left for the generation's own opening to report.
bool template_missing(LineFiles& files, const Text& template_name) {
  try {
    files.open_input(system_name(template_name), kTemplateChannel);
  } catch (const FatalError& error) {
    return !template_name.empty() && error.kind() == Failure::FileNotFound;
  }
  return false;
}

// Keeps the outcome of a field that did not end with Enter.
bool field_ended(const FieldResult& field, Dialogue* dialogue) {
  switch (field.outcome) {
    case FieldResult::Outcome::Entered:
      return false;
    case FieldResult::Outcome::Escaped:
      dialogue->end = DialogueEnd::Escaped;
      break;
    case FieldResult::Outcome::InputEnded:
      dialogue->end = DialogueEnd::InputEnded;
      break;
    case FieldResult::Outcome::Interrupted:
      dialogue->end = DialogueEnd::Interrupted;
      dialogue->signal = field.signal;
      break;
    case FieldResult::Outcome::Refused:
      dialogue->end = DialogueEnd::Refused;
      break;
  }
  return true;
}

Dialogue ask_names(TextConsole& console, LineFiles& files) {
  Dialogue dialogue;
  draw_start_screen(console);
  do {
    console.move_cursor(11, 12);
    console.write_text("Template filename (see example.txt for a template example)");
    const FieldResult field = edit_field(console, kTemplateRow, kFieldColumn, kFieldWidth);
    if (field_ended(field, &dialogue)) return dialogue;
    dialogue.template_name = field.text;
    if (template_missing(files, dialogue.template_name)) {
      console.clear_screen();
      console.write_line("File " + dialogue.template_name + " not found");
      dialogue.end = DialogueEnd::TemplateNotFound;
      return dialogue;
    }
  } while (dialogue.template_name.empty());

  write_line_at(console, kOutputRow, kFieldColumn - 1, "[");
  write_line_at(console, kOutputRow, kFieldColumn + kFieldWidth, "]");
  write_line_at(console, 13, 32, "Output filename");
  const FieldResult field = edit_field(console, kOutputRow, kFieldColumn, kFieldWidth);
  if (field_ended(field, &dialogue)) return dialogue;
  dialogue.output_name = field.text;
  if (dialogue.output_name.empty()) {
    dialogue.end = DialogueEnd::EmptyOutput;
    return dialogue;
  }
  if (dialogue.output_name.find('.') == Text::npos) dialogue.output_name += ".CBL";
  return dialogue;
}

// Fifteen line ends on row 24 scroll the dialogue away and leave the
// progress message alone on row 11.
void show_progress(TextConsole& console) {
  console.move_cursor(kProgressRow, 22);
  console.write_line("");
  console.write_line("");
  console.move_cursor(kProgressRow, 22);
  console.write_line("Data Entry program generator in progress");
  console.move_cursor(kProgressRow, 1);
  for (int i = 0; i < 12; ++i) console.write_line("");
}

// The generation proper, with the place of a failure kept for its report.
class Generation {
 public:
  Generation(TextConsole& console, LineFiles& files, const std::string& skeleton,
             const char* tool = "quellmark")
      : console_(console), files_(files), skeleton_(skeleton), tool_(tool) {}

  // The names as the system takes them; dialogue: the progress and closing
  // lines are shown. A channel may be open already: the template when the
  // dialogue's existence test opened it, all three for a run in memory.
  void run(const std::string& template_name, const std::string& output_name, bool dialogue) {
    if (!files_.is_open(kTemplateChannel)) open(template_name, kTemplateChannel, false);
    if (!files_.is_open(kSkeletonChannel)) open(skeleton_, kSkeletonChannel, false);
    if (!files_.is_open(kOutputChannel)) open(output_name, kOutputChannel, true);
    opening_.clear();

    // The passes read no keys until the end: what they are given to show
    // is shown before each stretch of work, which may be long (a large
    // template, a slow disk or pipe).
    if (dialogue) show_progress(console_);
    console_.show();

    auto state = std::make_unique<GeneratorState>();
    InputLineFile& template_file = files_.input(kTemplateChannel);
    template_file.watch_line_feeds();
    template_ = &template_file;
    reading_ = &template_file;
    read_screen_layout(state.get(), template_file);
    read_field_list(state.get(), template_file);
    classify_fields(state.get());
    read_entries(state.get(), template_file, console_);
    console_.show();

    InputLineFile& skeleton = files_.input(kSkeletonChannel);
    reading_ = &skeleton;
    dispatch_skeleton(state.get(), skeleton, files_.output(kOutputChannel));
    reading_ = nullptr;

    // Closed before the closing lines, so that a failure to write out the
    // last of the output never stands under "Program Generated".
    closing_ = output_name;
    files_.close_all();
    closing_.clear();
    template_ = nullptr;

    if (!dialogue) return;
    console_.write_line(kGeneratedLine);
    console_.write_line(kSupportLine);
  }

  // Adds the place where the run was when the failure came, unless the
  // failure carries its own.
  void place(FatalError& error) const {
    if (reading_ != nullptr) {
      error.set_place_if_unknown(reading_->name(), reading_->line_number());
    } else if (!opening_.empty()) {
      error.set_place_if_unknown(opening_, 0);
    } else if (!closing_.empty()) {
      error.set_place_if_unknown(closing_, 0);
    }
  }

  // A second report line for a failure that a template with Unix line ends
  // leads to; empty otherwise.
  std::string advice(const FatalError& error) const {
    if (template_ == nullptr || error.kind() != Failure::InputPastEnd ||
        error.file() != template_->name() || template_->first_line_feed_line() == 0) {
      return {};
    }
    return tool_ + ": " + template_->name() + ":" +
           std::to_string(template_->first_line_feed_line()) + ": " + kLoneLineFeedNote;
  }

  // The program's name that begins every report.
  const std::string& tool() const { return tool_; }

 private:
  void open(const std::string& name, int channel, bool output) {
    opening_ = name;
    if (output) {
      files_.open_output(name, channel);
    } else {
      files_.open_input(name, channel);
    }
  }

  TextConsole& console_;
  LineFiles& files_;
  std::string skeleton_;
  std::string tool_;
  const InputLineFile* template_ = nullptr;
  const InputLineFile* reading_ = nullptr;
  std::string opening_;
  std::string closing_;
};

RunResult failed(int exit_status, std::string report) {
  RunResult result;
  result.exit_status = exit_status;
  result.report = std::move(report);
  return result;
}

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

RunResult interrupted(int signal, const std::string& tool = "quellmark") {
  return failed(128 + signal, tool + ": interrupted");
}

RunResult end_of_dialogue(const Dialogue& dialogue) {
  switch (dialogue.end) {
    case DialogueEnd::InputEnded:
      return failed(kExitFailure, "quellmark: keyboard input ended");
    case DialogueEnd::Interrupted:
      return interrupted(dialogue.signal);
    case DialogueEnd::Refused:
      // Nobody heard the refusal, so the name typed is not the name taken.
      return failed(kExitFailure, "quellmark: name longer than " + std::to_string(kFieldWidth - 1) +
                                      " characters");
    default:
      return RunResult{};
  }
}

// Runs body, which fills files through generation, and turns each way it
// can end into the run's result.
template <typename Body>
RunResult guarded(LineFiles& files, Generation& generation, Body body) {
  try {
    return body();
  } catch (FatalError& error) {
    generation.place(error);  // before the files, which it reads, are freed
    std::string report = failure_report(error, generation.tool());
    const std::string advice = generation.advice(error);
    if (!advice.empty()) report += "\n" + advice;
    files.abandon_all();  // a replaced output stays as it was
    RunResult result = failed(kExitFailure, report);
    result.failure = error.kind();
    result.failed_file = error.file();
    return result;
  } catch (const RunInterrupted& stop) {
    files.abandon_all();
    return interrupted(stop.signal, generation.tool());
  } catch (const std::bad_alloc&) {
    files.abandon_all();
    return failed(kExitFailure, generation.tool() + ": out of memory");
  } catch (const std::exception& error) {
    files.abandon_all();
    return failed(kExitFailure, generation.tool() + ": " + error.what());
  }
}

}  // namespace

RunResult run_generator(TextConsole& console, const std::string& skeleton) {
  LineFiles files;
  Generation generation(console, files, skeleton);
  return guarded(files, generation, [&] {
    const Dialogue dialogue = ask_names(console, files);
    if (dialogue.end != DialogueEnd::Names) return end_of_dialogue(dialogue);
    generation.run(system_name(dialogue.template_name), system_name(dialogue.output_name), true);
    return RunResult{};
  });
}

RunResult run_named(TextConsole& console, const std::string& template_name,
                    const std::string& output_name, const std::string& skeleton) {
  LineFiles files;
  Generation generation(console, files, skeleton);
  return guarded(files, generation, [&] {
    generation.run(template_name, output_name, false);
    return RunResult{};
  });
}

RunResult run_in_memory(TextConsole& console, std::string template_data,
                        const std::string& template_name, std::string skeleton_data,
                        const std::string& skeleton_name, std::string* program,
                        const char* tool) {
  LineFiles files;
  Generation generation(console, files, skeleton_name, tool);
  return guarded(files, generation, [&] {
    files.open_input_text(std::move(template_data), template_name, kTemplateChannel);
    files.open_input_text(std::move(skeleton_data), skeleton_name, kSkeletonChannel);
    files.open_output_text(program, {}, kOutputChannel);
    generation.run(template_name, {}, false);
    return RunResult{};
  });
}

}  // namespace qm
