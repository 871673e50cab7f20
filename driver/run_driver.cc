#include "driver/run_driver.h"

#include <string>
#include <string_view>

#include "driver/command_line.h"
#include "driver/field_editor.h"
#include "job/generation_job.h"
#include "text/cp437.h"
#include "text/fatal_error.h"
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
  if (field.text.empty()) {
    dialogue.end = DialogueEnd::EmptyOutput;
    return dialogue;
  }
  dialogue.output_name = with_default_extension(field.text);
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

RunResult end_of_dialogue(const Dialogue& dialogue) {
  switch (dialogue.end) {
    case DialogueEnd::InputEnded:
      return failed_run(kExitFailure, "quellmark: keyboard input ended");
    case DialogueEnd::Interrupted:
      return interrupted_run(dialogue.signal);
    case DialogueEnd::Refused:
      // Nobody heard the refusal, so the name typed is not the name taken.
      return failed_run(kExitFailure, "quellmark: name longer than " +
                                          std::to_string(kFieldWidth - 1) + " characters");
    default:
      return RunResult{};
  }
}

}  // namespace

RunResult run_generator(TextConsole& console, const std::string& skeleton) {
  LineFiles files;
  GenerationJob job(files, console, skeleton);
  return run_guarded(files, job, [&] {
    const Dialogue dialogue = ask_names(console, files);
    if (dialogue.end != DialogueEnd::Names) return end_of_dialogue(dialogue);
    job.open(system_name(dialogue.template_name), system_name(dialogue.output_name));
    show_progress(console);
    job.generate();
    console.write_line(kGeneratedLine);
    console.write_line(kSupportLine);
    return RunResult{};
  });
}

RunResult run_named(TextConsole& console, const std::string& template_name,
                    const std::string& output_name, const std::string& skeleton) {
  LineFiles files;
  GenerationJob job(files, console, skeleton);
  return run_guarded(files, job, [&] {
    job.open(template_name, output_name);
    job.generate();
    return RunResult{};
  });
}

}  // namespace qm
