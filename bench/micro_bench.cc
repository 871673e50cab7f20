// Micro-benchmarks of the hot paths: line reading and writing, the macro
// test and expansion, and whole generations held in memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "generate/generate.h"
#include "template/generator_state.h"
#include "text/line_file.h"
#include "text/text.h"

namespace {

using qm::GeneratorState;
using qm::InputLineFile;
using qm::OutputLineFile;

// Times the hot paths of reading, writing, macro expansion and generation with Google Benchmark.
// The input texts and the filled state are function-local statics, built at the first call and
// shared by the cases after that; each case fetches them before its loop, so building them is not
// timed. The read, write and dispatch cases report bytes per second, the two macro cases time per
// pass alone. The dispatch cases share one driver and differ only in the skeleton they hand it.
constexpr size_t kInputBytes = 1 << 20;

// About a megabyte of lines, each ended by CR LF.
std::string repeated_lines(const std::vector<std::string>& lines) {
  std::string unit;
  for (const std::string& line : lines) unit += line + "\r\n";
  // Whole units are appended, so the text ends on a full line and may pass kInputBytes by less
  // than one unit. The list must not be empty: an empty unit would never reach the size.
  std::string data;
  while (data.size() < kInputBytes) data += unit;
  return data;
}

const std::string& plain_text() {
  static const std::string text = repeated_lines({
      "       PROCEDURE DIVISION.",
      "           MOVE WS-FIELD-0001 TO OUT-FIELD-0001.",
      "           PERFORM 0002-READ-RECORD THRU 0002-EXIT.",
      "      *    Section 0003: keeps the record counters in step.",
      "",
      "       0004-EXIT.",
  });
  return text;
}

const std::string& macro_text() {
  static const std::string text = repeated_lines({
      "       MOVE &A& TO &R& OF &C&.",
      "           IF &C& OF &R& EQUAL &A& NEXT SENTENCE.",
  });
  return text;
}

// A skeleton of one 55-line field block over every field, repeated.
const std::string& block_text() {
  static const std::string text = [] {
    std::vector<std::string> lines{"1"};
    const char* const shapes[] = {
        "           DISPLAY &I& LINE &L& POSITION &P& &V&.",
        "       01  &I& PIC &E&.",
        "           MOVE &Z& TO &I&.",
        "      *    FIELD &I& LENGTH&B&, NEXT &J&.",
        "           EXIT.",
    };
    // The five shapes take turns: 55 lines hold each of them eleven times. Unlike the two texts
    // above, this one is not filled up to kInputBytes.
    for (int i = 0; i < qm::kBlockCapacity; ++i) lines.emplace_back(shapes[i % 5]);
    lines.emplace_back("N");
    std::string unit;
    for (const std::string& line : lines) unit += line + "\r\n";
    return unit;
  }();
  return text;
}

// The state of a 62-field template, filled directly.
const GeneratorState& full_state() {
  static const GeneratorState state = [] {
    GeneratorState s;
    s.entries.entry_A = "CUSTOMERS";
    s.entries.entry_R = "CUST-REC";
    s.entries.entry_C = "CUST-CODE";
    // Fields count from 1; slot 0 keeps its default values.
    for (int i = 1; i <= qm::kFieldCapacity; ++i) {
      qm::ScreenField& f = s.fields[static_cast<size_t>(i)];
      f.picture = i % 2 ? "XXXXXXXXXX" : "99999";
      f.length = static_cast<int>(f.picture.size());
      // Three fields to a row, by integer division: fields 1 to 3 stand on row 2 at columns 7, 33
      // and 59, field 4 opens row 3, and field 62 stands on row 22 at column 33.
      f.row_text = qm::number_text(static_cast<float>(2 + (i - 1) / 3));
      f.column_text = qm::number_text(static_cast<float>(7 + 26 * ((i - 1) % 3)));
      f.alphanumeric = i % 2;
      f.name = "FIELD-NAME-" + std::to_string(i);
    }
    s.screen_field_count = s.field_count = qm::kFieldCapacity;
    return s;
  }();
  return state;
}

void BM_ReadLines(benchmark::State& st) {
  const std::string& data = plain_text();
  qm::Text line;
  for (auto _ : st) {
    // A reader is used up by one pass, so each pass makes its own and its construction is timed
    // too.
    auto in = InputLineFile::from_text(data);
    while (!in->at_end()) in->read_line(line);
    benchmark::DoNotOptimize(line.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * data.size()));
}
BENCHMARK(BM_ReadLines);

void BM_PutLine(benchmark::State& st) {
  const std::string line = "           MOVE WS-FIELD-0001 TO OUT-FIELD-0001.";
  std::string sink;
  // The line has 48 characters and is counted as 50 with its line end, which makes 20971 lines a
  // pass.
  const int lines = static_cast<int>(kInputBytes / (line.size() + 2));
  for (auto _ : st) {
    sink.clear();
    auto out = OutputLineFile::to_text(&sink);
    for (int i = 0; i < lines; ++i) out->put_line(line);
    // The flush belongs to the timed work and comes before the sink is looked at, so no text is
    // left waiting in the writer.
    out->flush();
    benchmark::DoNotOptimize(sink.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * lines * static_cast<int64_t>(line.size() + 2));
}
BENCHMARK(BM_PutLine);

// One pass makes two calls, one on a line without a macro and one on a line with three, so the
// time shown is for the pair.
void BM_HoldsMacro(benchmark::State& st) {
  const std::string plain = "           PERFORM 0002-READ-RECORD THRU 0002-EXIT.";
  const std::string macro = "       MOVE &A& TO &R& OF &C&.";
  for (auto _ : st) {
    benchmark::DoNotOptimize(qm::holds_macro(plain, true));
    benchmark::DoNotOptimize(qm::holds_macro(macro, true));
  }
}
BENCHMARK(BM_HoldsMacro);

void BM_ExpandMacros(benchmark::State& st) {
  const GeneratorState& state = full_state();
  const std::string line = "           DISPLAY &I& LINE &L& POSITION &P& &V&.";
  qm::Text out;
  for (auto _ : st) {
    out.clear();
    // Field 7 is an odd one: a picture of ten X, on row 4 at column 7.
    qm::expand_macros_into(out, line, state, 7);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ExpandMacros);

// A whole generation from memory to memory; bytes counted on the output side.
void run_dispatch(benchmark::State& st, const std::string& skeleton) {
  // A copy, since the dispatch works on the state through a pointer and the shared one must stay
  // as it was for the other cases.
  GeneratorState state = full_state();
  std::string sink;
  for (auto _ : st) {
    sink.clear();
    // Put back before each pass, so that every pass starts from the same field as the first.
    state.current_field = 0;
    auto in = InputLineFile::from_text(skeleton);
    auto out = OutputLineFile::to_text(&sink);
    qm::dispatch_skeleton(&state, *in, *out);
    out->flush();
  }
  // The sink holds the output of the last pass alone; multiplying it by the iterations relies on
  // each pass writing the same amount.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * sink.size()));
}

void BM_DispatchPlain(benchmark::State& st) { run_dispatch(st, plain_text()); }
BENCHMARK(BM_DispatchPlain);

void BM_DispatchMacros(benchmark::State& st) { run_dispatch(st, macro_text()); }
BENCHMARK(BM_DispatchMacros);

// This skeleton has 57 lines instead of a megabyte: compare it with the two cases above by bytes
// per second, not by time per pass.
void BM_DispatchFieldBlock(benchmark::State& st) { run_dispatch(st, block_text()); }
BENCHMARK(BM_DispatchFieldBlock);

}  // namespace

BENCHMARK_MAIN();
