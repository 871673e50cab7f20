/*
 * Exercises the repeated blocks of a skeleton: ordinary ones opened by a digit, C or Z, and X
 * blocks, which run over the second names. The opening line gives the first field, the following
 * lines are stored, and the terminator gives the last field; only then is anything written. Each
 * pass expands the stored lines for one value of current_field, which afterwards stands one past
 * the last pass. Two helpers run tables of skeletons, one for blocks that succeed and one for runs
 * that stop with an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "generate/generate.h"
#include "tests/generate_fixture.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {
namespace {

using generate_test::crlf;
using generate_test::SkeletonRun;
using generate_test::run_skeleton;
using generate_test::sample_state;

struct BlockCase {
  const char* name;
  std::string skeleton;
  std::string expected;
  // One past the last pass, or the starting field when the range was empty. It is a Number because
  // fractional entries give fractional positions.
  Number current_field_after;
};

// Runs every case on its own copy of the state, so the field left by one block cannot reach the
// next case.
void expect_blocks(GeneratorState state, std::initializer_list<BlockCase> cases) {
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorState run_state = state;
    const SkeletonRun run = run_skeleton(&run_state, c.skeleton);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, c.expected);
    EXPECT_EQ(run_state.current_field, c.current_field_after);
  }
}

TEST(FieldBlock, TerminatorsAndLastField) {
  GeneratorState state = sample_state();  // four fields
  state.entries.entry_Y = "2";
  // The line right after the opening one is stored without a look at its first character, so a
  // block has at least one line and "N" can be its text. A digit terminator uses one digit: "37"
  // ends at field 3. It may also pass field_count: "6" with four fields gives two further passes
  // whose macros find no field data.
  expect_blocks(state, {
      {"N ends at field_count", crlf({"1", "F&I&", "N rest ignored"}),
       crlf({"FCUST-NAME", "FCUST-CODE", "FCUST-CITY", "FCUST-RATE"}), 5},
      {"digit ends at that digit only", crlf({"2", "F&I&", "37"}),
       crlf({"FCUST-CODE", "FCUST-CITY"}), 4},
      {"Y ends at entry_Y", crlf({"1", "F&I&", "Y"}), crlf({"FCUST-NAME", "FCUST-CODE"}), 3},
      {"digit beyond field_count is not cut back", crlf({"4", "F&I&;&B&", "6"}),
       crlf({"FCUST-RATE; 5", "F; 0", "F; 0"}), 7},
      {"first line is a block line whatever it holds", crlf({"3", "N", "X", "4"}),
       crlf({"N", "X", "N", "X"}), 5},
      {"directive characters inside a block are block lines",
       crlf({"4", "a", "P", "B", "C", "Z", "X", "N"}),
       crlf({"a", "P", "B", "C", "Z", "X"}), 5},
      {"empty range consumes the block", crlf({"5", "F&I&", "3", "after &B&"}),
       crlf({"after  0"}), 5},
      {"terminator after an empty line", crlf({"1", "", "", "1"}), crlf({"", ""}), 2},
  });
}

TEST(FieldBlock, YTerminatorFollowsEntryY) {
  struct Case {
    const char* entry_y;
    std::string expected;
  };
  // The closing "N" ends the block when "Y" does not, and is a plain line
  // when "Y" does.
  const std::string skeleton = crlf({"1", "F&I&", "Y&I&", "N"});
  // The whole block is repeated for each field, so the two lines alternate instead of all F lines
  // coming first.
  const std::string both = crlf({"FCUST-NAME", "YCUST-NAME", "FCUST-CODE", "YCUST-CODE",
                                 "FCUST-CITY", "YCUST-CITY", "FCUST-RATE", "YCUST-RATE"});
  // "-1" does count as a number, so "Y" closes the block, but the range from 1 to -1 is empty. The
  // stored lines vanish and only the plain "N" is written.
  for (const Case& c : std::initializer_list<Case>{
           {"N", crlf({"FCUST-NAME", "FCUST-CODE", "FCUST-CITY", "FCUST-RATE", "N"})},
           {" 3", crlf({"FCUST-NAME", "FCUST-CODE", "FCUST-CITY", "N"})},
           {"-1", crlf({"N"})},
           // Neither "N" nor a number: "Y" lines are block lines.
           {"", both},
           {"0", both},
           {"NO", both},
       }) {
    SCOPED_TRACE(c.entry_y);
    GeneratorState state = sample_state();
    state.entries.entry_Y = c.entry_y;
    const SkeletonRun run = run_skeleton(&state, skeleton);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, c.expected);
  }
}

TEST(FieldBlock, DirectivesSetTheFirstField) {
  GeneratorState state = sample_state();
  state.entries.entry_P = 2;
  state.entries.entry_Y = "1";
  // The start is the entry plus one: entry_P 2 makes C begin at field 3, and entry_Y "1" makes Z
  // begin at field 2.
  expect_blocks(state, {
      {"C starts after entry_P", crlf({"C", "&I&", "N"}), crlf({"CUST-CITY", "CUST-RATE"}), 5},
      {"Z starts after entry_Y", crlf({"Z", "&I&", "N"}),
       crlf({"CUST-CODE", "CUST-CITY", "CUST-RATE"}), 5},
  });
  state.entries.entry_P = 0;
  state.entries.entry_Y = "";
  expect_blocks(state, {
      {"C with entry_P 0", crlf({"C", "&I&", "2"}), crlf({"CUST-NAME", "CUST-CODE"}), 3},
      {"Z with empty entry_Y", crlf({"Z", "&I&", "2"}), crlf({"CUST-NAME", "CUST-CODE"}), 3},
  });
  // The range from 1 to 0 is empty, so nothing is written and current_field stays at the start, 1.
  state.field_count = 0;
  expect_blocks(state, {{"N with no fields", crlf({"1", "&I&", "N"}), "", 1}});
}

TEST(FieldBlock, RepetitionsGoFieldByFieldFromTheStoredText) {
  GeneratorState state = sample_state();
  // Every pass must expand the stored line afresh. If the first expansion replaced it, CUST-CODE
  // would be written again for field 3. In "& then &I&" the three characters "& t" are consumed as
  // a macro without text, which leaves "hen " before the name.
  expect_blocks(state, {
      {"field first", crlf({"2", "A &I&", "B &P&", "3"}),
       crlf({"A CUST-CODE", "B  20", "A CUST-CITY", "B  9"}), 4},
      {"any ampersand qualifies in a block", crlf({"1", "& then &I&", "2"}),
       crlf({"hen CUST-NAME", "hen CUST-CODE"}), 3},
  });
}

TEST(FieldBlock, ConditionalLinesUpToEntryP) {
  GeneratorState state = sample_state();
  state.field_count = 5;
  state.entries.entry_P = 3;
  state.entries.entry_A = "??FROM-A";
  expect_blocks(state, {
      {"entry_P 3", crlf({"1", "L&B&", "??C&B&", "5"}),
       crlf({"L 5", "  C 5", "L 4", "  C 4", "L 4", "  C 4", "L 5", "L 0"}), 6},
      {"after expansion", crlf({"1", "&A&", "5"}),
       crlf({"  FROM-A", "  FROM-A", "  FROM-A"}), 6},
      {"at top level ?? stays", crlf({"??KEEP"}), crlf({"??KEEP"}), 0},
  });
  state.entries.entry_P = 0;
  expect_blocks(state, {{"entry_P 0", crlf({"1", "??C", "L", "3"}), crlf({"L", "L", "L"}), 4}});
}

TEST(FieldBlock, FractionalEntryCountsByOne) {
  GeneratorState state = sample_state();
  state.entries.entry_P = 1.5f;
  // Fields 2.5 and 3.5 read fields 2 and 4 (halves to even).
  expect_blocks(state, {{"C from 2.5", crlf({"C", "&I&", "N"}), crlf({"CUST-CODE", "CUST-RATE"}),
                         4.5f}});
}

TEST(XBlock, RangeOverSecondNames) {
  GeneratorState state = sample_state();  // two second names
  // Stored beyond the count of two, so that a range running past second_name_count, by X3 or by
  // XC, has a text to show.
  state.second_names[3] = "SECOND-3";
  state.entries.entry_P = 3;
  // The first two characters of each stored line are overwritten with blanks, whatever they were.
  // A start at 0 adds a pass in which the names are empty: "XA" to the count of 2 gives three
  // lines, the first of them blank.
  expect_blocks(state, {
      {"X alone runs to second_name_count", crlf({"X1", "AB&Y&", "X"}),
       crlf({"  SECOND-1", "  SECOND-2"}), 3},
      {"X0 likewise", crlf({"X2", "--&Y&", "X0"}), crlf({"  SECOND-2"}), 3},
      {"digit terminator", crlf({"X2", "--&Y&", "X3"}), crlf({"  SECOND-2", "  SECOND-3"}), 4},
      {"no second character starts at 0", crlf({"X", "--[&Y&]", "X1"}),
       crlf({"  []", "  [SECOND-1]"}), 2},
      {"second character other than a digit starts at 0", crlf({"XA", "--&I&", "X0"}),
       crlf({"  ", "  CUST-NAME", "  CUST-CODE"}), 3},
      {"XC runs to entry_P", crlf({"X1", "--&Y&", "XC"}),
       crlf({"  SECOND-1", "  SECOND-2", "  SECOND-3"}), 4},
      {"stored line keeps its length, ?? blanked", crlf({"X1", "AB", "??x", "X1"}),
       crlf({"  ", "  x"}), 2},
      {"first line may begin with X", crlf({"X1", "XY", "X1"}), crlf({"  "}), 2},
  });
}

TEST(XBlock, XcWithEntryPZeroDropsTheBlock) {
  GeneratorState state = sample_state();
  state.entries.entry_P = 0;
  const SkeletonRun run =
      run_skeleton(&state, crlf({"2", "x", "3", "X1", "--&Y&", "XC", "after &I&"}));
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, crlf({"x", "x", "after CUST-RATE"}));
  // The first block, fields 2 to 3, left 4. Dropping the X block does not touch that value,
  // whereas an empty ordinary block sets current_field to its own start.
  EXPECT_EQ(state.current_field, 4);
}

struct FailureCase {
  const char* name;
  std::string skeleton;
  const char* message;
  long line;  // 0 when the failure names no line
  std::string output;  // what the run wrote before it stopped
};

// Compares the output as well as the error, since lines written before the failure must survive
// it. Each case works on a copy of the state.
void expect_failures(const GeneratorState& state, std::initializer_list<FailureCase> cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorState run_state = state;
    const SkeletonRun run = run_skeleton(&run_state, c.skeleton);
    EXPECT_EQ(run.error, c.message);
    if (c.line != 0) {
      EXPECT_EQ(run.error_line, c.line);
    }
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(FieldBlock, Failures) {
  GeneratorState state = sample_state();
  // Stored lines are written only once the terminator has been read, so none of an unfinished
  // block reaches the output; "top" stands before the block and does. An X-block line needs at
  // least two characters, because two are overwritten.
  expect_failures(state, {
      {"missing terminator", crlf({"top", "1", "&I&", "more"}), kInputPastEnd, 0, crlf({"top"})},
      {"directive on the last line", "top\r\n3", kInputPastEnd, 0, crlf({"top"})},
      {"percent sign in a block", crlf({"1", "a", "%b", "N"}), kTypeMismatch, 3, ""},
      {"short X-block line", crlf({"X1", "ok", "A", "X"}), kIllegalFunctionCall, 3, ""},
      {"empty X-block line", crlf({"X1", "", "X"}), kIllegalFunctionCall, 2, ""},
      {"X directive with a percent sign", crlf({"X%", "ab", "X"}), kTypeMismatch, 1, ""},
      {"X terminator with a percent sign", crlf({"X1", "ab", "X%"}), kTypeMismatch, 3, ""},
      {"missing X terminator", crlf({"X1", "ab", "cd"}), kInputPastEnd, 0, ""},
  });
}

TEST(FieldBlock, HoldsFiftyFiveLines) {
  GeneratorState state = sample_state();
  std::string lines;
  for (int i = 0; i < kBlockCapacity; ++i) lines += "L\r\n";
  SkeletonRun run = run_skeleton(&state, "1\r\n" + lines + "1\r\n");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, lines);

  run = run_skeleton(&state, "top\r\n1\r\n" + lines + "L\r\nN\r\n");
  EXPECT_EQ(run.error, "Field block longer than 55 lines");
  // Two lines come before the stored ones, and the 56th stored line is the one that fails: 2 + 55
  // + 1 = 58. The "N" after it is never reached.
  EXPECT_EQ(run.error_line, 2 + kBlockCapacity + 1);
  EXPECT_EQ(run.output, crlf({"top"}));

  std::string x_lines;
  // Two characters per line, the least an X block accepts, so that only the number of lines can
  // cause an error.
  for (int i = 0; i < kBlockCapacity; ++i) x_lines += "LL\r\n";
  run = run_skeleton(&state, "X1\r\n" + x_lines + "X\r\n");
  EXPECT_EQ(run.error, "");
  run = run_skeleton(&state, "X1\r\n" + x_lines + "LL\r\nX\r\n");
  EXPECT_EQ(run.error, "Field block longer than 55 lines");
}

TEST(FieldBlock, BoundsOutsideWholeNumbersStopWithOverflow) {
  GeneratorState state = sample_state();
  state.entries.entry_Y = "1E30";
  expect_failures(state, {
      {"huge Y terminator", crlf({"1", "&I&", "Y"}), kOverflow, 3, ""},
      {"huge Z start", crlf({"Z", "&I&", "N"}), kOverflow, 3, ""},
  });
  state.entries.entry_Y = "-40000";
  expect_failures(state, {{"negative Y terminator", crlf({"1", "&I&", "Y"}), kOverflow, 3, ""}});
  state.entries.entry_Y = "32767";
  state.entries.entry_P = 32766;
  // The start is 32766 + 1 = 32767, equal to the end, so there is one pass. Stepping on to 32768
  // afterwards is no overflow, because only the bounds must be whole numbers in range.
  expect_blocks(state, {{"largest whole bound", crlf({"C", "&B&", "Y"}), crlf({" 0"}), 32768}});
  state.entries.entry_P = 1e30f;
  expect_failures(state, {
      {"huge entry_P", crlf({"C", "&I&", "N"}), kOverflow, 3, ""},
      {"huge XC", crlf({"X1", "--", "XC"}), kOverflow, 3, ""},
  });
}

}  // namespace
}  // namespace qm
