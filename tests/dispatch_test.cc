/*
 * Runs whole skeletons through the generator and compares the output byte for byte, line endings
 * included. The first character of a line selects what happens: some lines are copied, some write
 * screen statements, and some open a block that repeats for a range of fields. Macros such as &I&
 * take their text from the GeneratorState, and its current_field carries over from a finished
 * block to the plain lines after it. Each run therefore needs a state prepared beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "generate/generate.h"
#include "tests/generate_fixture.h"
#include "text/fatal_error.h"

namespace qm {
namespace {

using generate_test::crlf;
using generate_test::SkeletonRun;
using generate_test::run_skeleton;
using generate_test::sample_state;

// Cuts the sample state down to one literal and two fields, so that P writes a single DISPLAY and
// a block ending in N stops at field 2.
GeneratorState screen_state() {
  GeneratorState state = sample_state();
  ScreenLiteral& literal = state.literals[1];
  literal.text = "Name:";
  literal.row_text = " 3";
  literal.column_text = " 1";
  state.literal_count = 1;
  state.field_count = 2;
  return state;
}

struct DispatchCase {
  const char* name;
  std::string skeleton;
  std::string expected;
};

TEST(DispatchSkeleton, LineKinds) {
  const std::string display = "           DISPLAY \"Name:\" LINE  3 POSITION  1 LOW.";
  const std::string blanking = "           DISPLAY ALL SPACES SIZE 4 LINE  4 POSITION  20.";
  for (const DispatchCase& c : std::initializer_list<DispatchCase>{
           {"empty skeleton", "", ""},
           {"empty line", "\r\n", "\r\n"},
           {"last line without line end", "A\r\nQ", crlf({"A", "Q"})},
           {"plain lines copied unchanged",
            crlf({"N", "Y", "??", "0", " P", "p", "b", "x", "z", "c", "Nothing &&&"}),
            crlf({"N", "Y", "??", "0", " P", "p", "b", "x", "z", "c", "Nothing &&&"})},
           {"P writes the literal displays, rest ignored", crlf({"P anything", "P"}),
            crlf({display, display})},
           {"B writes the blankings", crlf({"B", "B rest"}), crlf({blanking, blanking})},
           {"12 opens a block from field 1", crlf({"12", "&I&", "2"}),
            crlf({"CUST-NAME", "CUST-CODE"})},
           {"digit directives", crlf({"9", "&B&", "9", "3", "&I&", "3"}),
            crlf({" 0", "CUST-CITY"})},
           {"C and Z", crlf({"C", "c&I&", "1", "Z", "z&I&", "1"}),
            crlf({"cCUST-NAME", "zCUST-NAME"})},
           {"X directive", crlf({"X2", "--&Y&", "X2"}), crlf({"  SECOND-2"})},
           {"macro at the first ampersand", crlf({"       FD &A& LABEL &R&."}),
            crlf({"       FD CUSTOMERS LABEL CUSTREC."})},
           {"first ampersand alone: written unchanged", crlf({"A & B &A&"}), crlf({"A & B &A&"})},
           {"three ampersands", crlf({"&&&A&"}), crlf({"&&&A&"})},
           {"bytes kept as they are", "\tTAB\xFA\x1B &A&\r\n", "\tTAB\xFA\x1B CUSTOMERS\r\n"},
           {"line feed alone is part of the line", "A\nB &A&\r\n", "A\nB CUSTOMERS\r\n"},
       }) {
    SCOPED_TRACE(c.name);
    // A run changes current_field, so every case gets a new state; otherwise a macro on a plain
    // line could depend on the case before.
    GeneratorState state = screen_state();
    const SkeletonRun run = run_skeleton(&state, c.skeleton);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, c.expected);
  }
}

TEST(DispatchSkeleton, PlainLinesUseTheFieldTheLastBlockLeft) {
  GeneratorState state = sample_state();
  // One more than the sample's four fields, so the last pass of the first block reads an unfilled
  // field and writes an empty line.
  state.field_count = 5;
  // The first line is expanded before any block has run, with current_field 0. The block from 1 to
  // 5 leaves 6, past the filled fields, hence " 0" and an empty text. The block from 3 to 2 writes
  // nothing but still sets current_field to 3, so the last line names CUST-CITY.
  const SkeletonRun run = run_skeleton(
      &state, crlf({"[&B&|&Z&|&V&|&J&]", "1", "&I&", "5", "after &B& &H&", "3", "x", "2",
                    "empty range &I&"}));
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, crlf({"[ 0|ZEROS|CONVERT|CUST-NAME]", "CUST-NAME", "CUST-CODE",
                              "CUST-CITY", "CUST-RATE", "", "after  0 ", "empty range CUST-CITY"}));
  EXPECT_EQ(state.current_field, 3);
}

TEST(DispatchSkeleton, PercentSignStopsWithTypeMismatchKeepingEarlierOutput) {
  GeneratorState state = sample_state();
  const SkeletonRun run = run_skeleton(&state, crlf({"first &A&", "%", "never"}));
  EXPECT_EQ(run.error, kTypeMismatch);
  EXPECT_EQ(run.error_line, 2);
  EXPECT_EQ(run.output, crlf({"first CUSTOMERS"}));
}

// A small skeleton of the usual shape, with the output byte for byte.
TEST(DispatchSkeleton, WholeProgram) {
  GeneratorState state = screen_state();
  state.entries.entry_P = 1;
  const std::string skeleton = crlf({
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. &S&.",
      "       FD  &F& LABEL RECORDS STANDARD.",
      "1",
      "       01  &I& PIC &E&.",
      "N",
      "       SCREEN-PAINT.",
      "P",
      "B",
      "C",
      "           ACCEPT &I& LINE &L& POSITION &P& &V&.",
      "??         MOVE &Z& TO &I&.",
      "N",
      "       END PROGRAM.",
  });
  const std::string expected = crlf({
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. CUSTSCR.",
      "       FD  CUSTFILE LABEL RECORDS STANDARD.",
      "       01  CUST-NAME PIC XXXXX.",
      "       01  CUST-CODE PIC 9999.",
      "       SCREEN-PAINT.",
      "           DISPLAY \"Name:\" LINE  3 POSITION  1 LOW.",
      "           DISPLAY ALL SPACES SIZE 4 LINE  4 POSITION  20.",
      "           ACCEPT CUST-CODE LINE  4 POSITION  20 CONVERT.",
      "       END PROGRAM.",
  });
  const SkeletonRun run = run_skeleton(&state, skeleton);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, expected);
}

}  // namespace
}  // namespace qm
