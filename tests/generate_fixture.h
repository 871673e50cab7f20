// Test helpers for generation: a filled generator state and a whole skeleton run in memory.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "generate/generate.h"
#include "template/generator_state.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm::generate_test {

// The lines joined, each ended by CR LF, as the line files read and write them.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

inline void set_field(GeneratorState* state, int number, std::string picture, std::string row,
                      std::string column, std::string name) {
  ScreenField& field = state->fields[number];
  field.length = static_cast<int>(picture.size());
  field.alphanumeric = picture.find_first_of("XA") != std::string::npos ? 1 : 0;
  field.picture = std::move(picture);
  field.row_text = std::move(row);
  field.column_text = std::move(column);
  field.name = std::move(name);
}

// Four named fields (1 and 3 alphanumeric), two second names, every entry text
// distinct, as the template passes would leave them.
inline GeneratorState sample_state() {
  GeneratorState state;
  set_field(&state, 1, "XXXXX", " 3", " 7", "CUST-NAME");
  set_field(&state, 2, "9999", " 4", " 20", "CUST-CODE");
  set_field(&state, 3, "A(8)", " 5", " 9", "CUST-CITY");
  set_field(&state, 4, "99V99", " 6", " 30", "CUST-RATE");
  state.screen_field_count = 4;
  state.field_count = 4;
  state.second_names[1] = "SECOND-1";
  state.second_names[2] = "SECOND-2";
  state.second_name_count = 2;
  Entries& e = state.entries;
  e.entry_A = "CUSTOMERS";
  e.entry_R = "CUSTREC";
  e.entry_C = "CUST-KEY";
  e.entry_S = "CUSTSCR";
  e.entry_F = "CUSTFILE";
  e.entry_1 = "ONE";
  e.entry_2 = "TWO";
  e.entry_3 = "THREE";
  e.entry_4 = "FOUR";
  e.entry_5 = "FIVE";
  return state;
}

// What one run of the dispatch left: the output program's bytes and, when
// the run stopped, the failure's message and line.
struct SkeletonRun {
  std::string output;
  std::string error;
  long error_line = 0;
};

inline SkeletonRun run_skeleton(GeneratorState* state, std::string skeleton_text) {
  auto skeleton = InputLineFile::from_text(std::move(skeleton_text), "RMCBL-I.QVX");
  std::string sink;
  SkeletonRun run;
  {
    auto output = OutputLineFile::to_text(&sink, "OUT.CBL");
    try {
      dispatch_skeleton(state, *skeleton, *output);
    } catch (const FatalError& error) {
      run.error = error.message();
      run.error_line = error.line();
    }
    output->close();
  }
  run.output = sink;
  return run;
}

}  // namespace qm::generate_test
