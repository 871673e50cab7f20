/*
 * Pins down how macro codes in a line are expanded for one field of a generator state, and how a
 * line is tested for holding a macro. Most tests start from sample_state(), and the table-driven
 * ones hand rows of line, field number and expected text to expect_expansions, which calls
 * expand_macros on each row. The appending form, expand_macros_into, is tested for what it does to
 * a buffer that already holds text, both on success and on failure. holds_macro is tested apart
 * from expansion, because it is stricter about what counts as a macro. Each test builds its own
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "generate/generate.h"
#include "tests/generate_fixture.h"
#include "text/fatal_error.h"
#include "text/text.h"

namespace qm {
namespace {

using generate_test::sample_state;

struct MacroCase {
  // The field is a Number rather than an integer, so rows can also ask for 2.5 or -1.
  const char* line;
  Number field;
  const char* expected;
};

void expect_expansions(const GeneratorState& state, std::initializer_list<MacroCase> cases) {
  for (const MacroCase& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\" F=" + std::to_string(c.field));
    // A failed row does not stop the loop, and the trace tells which row it was.
    EXPECT_EQ(expand_macros(c.line, state, c.field), c.expected);
  }
}

TEST(ExpandMacros, EveryCodeOfTheTable) {
  GeneratorState state = sample_state();
  // Only field 2 gets rules here; the last row expects nothing for field 1. The inner quotes must
  // come through unchanged.
  state.fields[2].rules = "range 1 9999 values 1 \"2 3\"";
  expect_expansions(state, {
      {"&A&", 2, "CUSTOMERS"},
      {"&1&", 2, "ONE"},
      {"&2&", 2, "TWO"},
      {"&3&", 2, "THREE"},
      {"&4&", 2, "FOUR"},
      {"&5&", 2, "FIVE"},
      {"&R&", 2, "CUSTREC"},
      {"&n&", 2, "ONE"},
      {"&o&", 2, "TWO"},
      {"&C&", 2, "CUST-KEY"},
      {"&S&", 2, "CUSTSCR"},
      {"&F&", 2, "CUSTFILE"},
      {"&B&", 2, " 4"},
      {"&X&", 2, " 4"},
      {"&I&", 2, "CUST-CODE"},
      {"&Y&", 2, "SECOND-2"},
      {"&E&", 2, "9999"},
      {"&L&", 2, " 4"},
      {"&l&", 2, " 5"},
      {"&m&", 2, " 6"},
      {"&P&", 2, " 20"},
      {"&p&", 2, " 9"},
      {"&q&", 2, " 30"},
      {"&H&", 2, "CUST-NAME"},
      {"&J&", 2, "CUST-CITY"},
      {"&Z&", 2, "ZEROS"},
      {"&V&", 2, "CONVERT"},
      {"&Z&", 1, "SPACES"},
      {"&V&", 1, ""},
      {"&r&", 2, "range 1 9999 values 1 \"2 3\""},
      {"&r&", 1, ""},
  });
}

TEST(ExpandMacros, CodesOutsideTheTableGiveNothing) {
  const GeneratorState state = sample_state();
  // Codes are case-sensitive: &A& and &n& have values, while &a& and &N& have none. The macro is
  // still consumed, so the result is empty and not the line itself.
  for (const char* line : {"&a&", "&N&", "&O&", "&Q&", "&M&", "&G&", "&0&", "&6&", "&7&", "&8&",
                           "&9&", "& &", "&&&", "&y&", "&i&"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(expand_macros(line, state, 2), "");
  }
}

TEST(ExpandMacros, ScanningRules) {
  const GeneratorState state = sample_state();
  // A macro takes three characters: the ampersand, the code and one more that is dropped. In
  // "&ABCD" the B goes and "CD" stays; in "X & Y" the blank is the code and the Y is dropped.
  expect_expansions(state, {
      {"", 1, ""},
      {"MOVE ZERO TO X.", 1, "MOVE ZERO TO X."},
      {"FD &A&.", 1, "FD CUSTOMERS."},
      {"&A&&R&", 1, "CUSTOMERSCUSTREC"},
      // No closing ampersand needed at the end; a lone one at the end vanishes.
      {"FD &A", 1, "FD CUSTOMERS"},
      {"X &", 1, "X "},
      // The character after the code is dropped whatever it is.
      {"&AB", 1, "CUSTOMERS"},
      {"&ABCD", 1, "CUSTOMERSCD"},
      {"X & Y", 1, "X "},
      {"&&&", 1, ""},
      {"&&&A&", 1, "A"},  // "&&&" is one macro, then "A" and a lone ampersand
      {"a&I&b&L&c", 1, "aCUST-NAMEb 3c"},
  });
}

TEST(ExpandMacros, PreviousAndNextNameCompareFieldWithOneAndCount) {
  const GeneratorState state = sample_state();  // four fields
  // Past the last field the two codes differ: with four fields, &H& at 5 is empty although field 4
  // has a name, while &J& gives "0" from 4 upwards.
  expect_expansions(state, {
      {"&H&", 0, ""},
      {"&H&", 1, "0"},
      {"&H&", 2, "CUST-NAME"},
      {"&H&", 4, "CUST-CITY"},
      {"&H&", 5, ""},
      {"&H&", -1, ""},
      {"&J&", 0, "CUST-NAME"},
      {"&J&", 1, "CUST-CODE"},
      {"&J&", 3, "CUST-RATE"},
      {"&J&", 4, "0"},
      {"&J&", 9, "0"},
  });
  GeneratorState empty;
  // With no fields, 0 already reaches the count, so &J& gives "0"; -3 is below it and reads a
  // field that holds nothing.
  expect_expansions(empty, {{"&H&", 1, "0"}, {"&J&", 0, "0"}, {"&J&", -3, ""}});
}

TEST(ExpandMacros, PairCodesAddressTwoScreenFieldsPerField) {
  const GeneratorState state = sample_state();
  // Field F owns screen fields 2F - 1 and 2F, so field 2 reads 3 and 4.
  expect_expansions(state, {
      {"&l&,&m&", 2, " 5, 6"},
      {"&p&,&q&", 2, " 9, 30"},
      {"&l&,&m&", 1, " 3, 4"},
      {"&l&,&m&", 3, ","},  // fields 5 and 6 were never drawn
      {"&l&,&m&", 0, ","},
  });
}

TEST(ExpandMacros, FieldZeroAndUnfilledFieldsReadAsStartingValues) {
  const GeneratorState state = sample_state();
  for (Number f : {0.0f, 7.0f, 62.0f, 63.0f, 1000.0f, -2.0f}) {
    SCOPED_TRACE(f);
    // A field without data counts as numeric, hence ZEROS and CONVERT. Lengths show as " 0", but
    // screen positions show as nothing.
    EXPECT_EQ(expand_macros("[&I&|&E&|&B&|&X&|&Z&|&V&|&Y&|&L&|&P&]", state, f),
              "[|| 0| 0|ZEROS|CONVERT|||]");
  }
}

TEST(ExpandMacros, FractionalFieldNumbersRoundHalfToEven) {
  const GeneratorState state = sample_state();
  // The comparison and the step to a neighbour use the unrounded number. Rounding 1.5 to 2 first
  // would make &J& read field 3 instead of 2.
  expect_expansions(state, {
      {"&I&", 2.5f, "CUST-CODE"},   // 2.5 reads field 2
      {"&I&", 3.5f, "CUST-RATE"},   // 3.5 reads field 4
      {"&H&", 1.5f, ""},            // F > 1, field 0.5 rounds to 0
      {"&J&", 1.5f, "CUST-CODE"},   // F + 1 = 2.5 reads field 2
  });
}

TEST(ExpandMacros, LengthsRenderAsNumberText) {
  GeneratorState state;
  for (int length :
       {0, 1, 9, 10, 62, 999, 32767, -1, -40, 9999999, 10000000, 12345678, -12345678}) {
    SCOPED_TRACE(length);
    state.fields[1].length = length;
    EXPECT_EQ(expand_macros("&B&", state, 1), number_text(static_cast<Number>(length)));
  }
  state.fields[1].length = 5;
  // The loop only shows agreement with number_text; this fixed text also pins the leading blank.
  EXPECT_EQ(expand_macros("&B&", state, 1), " 5");
}

TEST(ExpandMacros, AppendingFormKeepsWhatTheBufferHeld) {
  const GeneratorState state = sample_state();
  Text out = "01 ";
  expand_macros_into(out, "&I& PIC &E&.", state, 1);
  EXPECT_EQ(out, "01 CUST-NAME PIC XXXXX.");
}

TEST(ExpandMacros, ExpansionLongerThanATextIsAnError) {
  GeneratorState state;
  // One expansion of 20000 characters fits and two do not, so the second call fails after a first
  // half that would have fitted.
  state.entries.entry_A = std::string(20000, 'a');
  EXPECT_EQ(expand_macros("&A&", state, 0).size(), 20000u);
  Text out = "kept";
  try {
    expand_macros_into(out, "&A&&A&", state, 0);
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_STREQ(error.message(), kIllegalFunctionCall);
  }
  // A failed expansion must leave the buffer as it was, without the first half.
  EXPECT_EQ(out, "kept");
}

TEST(HoldsMacro, FirstAmpersandOrAnyAmpersand) {
  struct Case {
    const char* line;
    bool first_only;
    bool any;
  };
  // Unlike expansion, this needs the closing ampersand, so "&A" does not count. In "&&A&" the
  // first ampersand starts no macro but the second does, which separates the two modes.
  for (const Case& c : std::initializer_list<Case>{
           {"", false, false},
           {"no macro", false, false},
           {"&A&", true, true},
           {"x &A& y", true, true},
           {"&&&", false, false},
           {"&&A&", false, true},
           {"& then &A&", false, true},
           {"&A", false, false},
           {"A&", false, false},
           {"&AB&", false, false},
           {"&A&&", true, true},
       }) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(holds_macro(c.line, true), c.first_only);
    EXPECT_EQ(holds_macro(c.line, false), c.any);
  }
}

TEST(HoldsMacro, FirstAmpersandAtAnyPlaceOfALongLine) {
  for (size_t length = 3; length <= 70; ++length) {
    for (size_t at = 0; at + 3 <= length; ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + ", ampersand at " + std::to_string(at));
      std::string line(length, '.');
      line.replace(at, 3, "&A&");
      EXPECT_TRUE(holds_macro(line, true));
      line[at + 2] = '.';  // a lone first ampersand; a macro after it does not count
      // The second macro is added only where it cannot overlap the first three characters: at 0
      // and length 6 gives "&A.&B&", while length 5 has no room.
      if (at + 6 <= length) line.replace(length - 3, 3, "&B&");
      EXPECT_FALSE(holds_macro(line, true));
      EXPECT_EQ(holds_macro(line, false), at + 6 <= length);
    }
    EXPECT_FALSE(holds_macro(std::string(length, '.'), true));
  }
}

}  // namespace
}  // namespace qm
