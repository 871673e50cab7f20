/*
 * Checks the conversions between numbers and text, the rounding to a whole number and two small
 * string helpers. Most tests run a table of cases through one function and compare the result
 * exactly, with the input traced so that a failing row can be told apart. Failures go through a
 * shared helper that turns a thrown FatalError into its message, so that a table can hold the
 * expected message beside the input.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "text/fatal_error.h"

namespace qm {
namespace {

// The message of the FatalError that f throws, or "" when it throws none.
std::string failure_of(const std::function<void()>& f) {
  // Only a FatalError becomes a result; another type of exception passes on to the caller.
  try {
    f();
  } catch (const FatalError& e) {
    return e.message();
  }
  // A case that expects "" therefore states that the call returns normally, as "&" does in the
  // failure table.
  return "";
}

TEST(NumberTextTest, SinglePrecision) {
  // A number that is not negative gets a blank in place of the sign, and no zero stands before the
  // point. Seven digits are kept: 9999999 stays plain, while 10000000 turns to the exponent form.
  // Small values stay plain as long as seven decimals hold them, so .0000001 is plain but
  // 0.00000012, which needs eight, becomes 1.2E-07.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {5, " 5"},
      {-3, "-3"},
      {-1, "-1"},
      {12, " 12"},
      {62, " 62"},
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {12345678, " 1.234568E+07"},
      {10000000, " 1E+07"},
      {-10000000, "-1E+07"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1.5f, " 1.5"},
      {100.25f, " 100.25"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {0.12345678f, " .1234568"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1e20f, " 1E+20"},
      {1.5e-20f, " 1.5E-20"},
      {3.4028235e38f, " 3.402823E+38"},
      {1.4e-45f, " 1.401298E-45"},
      // An exact half rounds up, never to even.
      {1234566.5f, " 1234567"},
      {12345645, " 1.234565E+07"},
      {12345.625f, " 12345.63"},
      {999999.96875f, " 1000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(NumberTextTest, DoublePrecision) {
  // The same layout with sixteen digits and "D" for the exponent. Halves round away from zero here
  // too: -2345678901234564.5 ends in 565, where rounding to even would give 564.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, " 0"},
      {10000000, " 10000000"},
      {12345678, " 12345678"},
      {-2, "-2"},
      {1e16, " 1D+16"},
      {9999999999999998.0, " 9999999999999998"},
      {1234567890123456789.0, " 1.234567890123457D+18"},
      {0.1, " .1"},
      {0.5, " .5"},
      {1.0 / 3.0, " .3333333333333333"},
      {1e-16, " .0000000000000001"},
      {1.5e-16, " 1.5D-16"},
      {1e100, " 1D+100"},
      {-2.5e-300, "-2.5D-300"},
      {1234567890123456.5, " 1234567890123457"},
      {-2345678901234564.5, "-2345678901234565"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(LeadingNumberTest, Values) {
  // Blanks, tabs and line ends are skipped even between digits, so "1 2 . 5" is 12.5. Reading
  // stops at the first character that does not fit, and text without a number gives 0. An exponent
  // without digits counts as none: "12E+" is 12.
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"0", 0},
      {"7", 7},
      {" 3", 3},
      {"\t\n3", 3},
      {"12AB", 12},
      {"-5", -5},
      {"- 5", -5},
      {"+4", 4},
      {"+", 0},
      {"-", 0},
      {".", 0},
      {"X", 0},
      {"&", 0},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"1,000", 1},
      {"1 2", 12},
      {"\r1\r2", 12},
      {"1 2 . 5", 12.5},
      {"12EX", 12},
      {"12E", 12},
      {"12E+", 12},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d-3", 0.001},
      {"1 E + 3", 1000},
      {"2.5E-1", 0.25},
      {"-E5", 0},
      {"-.E5", 0},
      {"1E-400", 0},
      {"1E-99999999999999999999", 0},
      {"0.000000000000000000000000001", 1e-27},
      {"-0", 0},
      {"12#", 12},
      {"12!", 12},
      {"12 !", 12},
      {"1.5#", 1.5},
      {"5%", 5},
      {"-32768%", -32768},
      {"32767 %", 32767},
      {"70000&", 70000},
      {"-2147483648&", -2147483648.0},
      {"12$", 12},
      // At most 18 significant digits count; later ones before the point
      // still count for its place.
      {"1234567890123456789", 123456789012345678e1},
      {"12345678901234567890", 123456789012345678e2},
      {"0.1234567890123456789", 0.123456789012345678},
      {"000000000000000000001", 1},
      {"1234567890123456789.9", 123456789012345678e1},
      // The rounding is that of the nearest double.
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},
      // A halfway case decided by the 19th digit, which is ignored.
      {"9007199254740993.001", 9007199254740992.0},
      {"9007199254740993.01", 9007199254740994.0},
      {"1.797693134862315E308", 1.797693134862315e308},
      {"4.9E-324", 4.9e-324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Exact comparison is meant: the result has to be the nearest double, not merely close. A zero
    // of either sign equals 0.
    EXPECT_EQ(leading_number(c.text), c.value);
  }
}

TEST(LeadingNumberTest, HexadecimalAndOctal) {
  // Values up to &HFFFF are taken as signed 16-bit numbers, so &H8000 is 32768 - 65536 = -32768;
  // larger ones are taken as signed 32-bit. A bare "&" reads octal like "&O": &17 is 8 + 7 = 15,
  // and &178 stops before the 8.
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"&HFF", 255},
      {"&hff", 255},
      {"  &HFF", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H000000000001", 1},
      {"&HFFG", 255},
      {"&H FF", 0},
      {"&H-1", -1},
      {"&H+10", 16},
      {"&H", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&178", 15},
      {"&O177777", -1},
      {"&X", 0},
      {"&HFF%", 255},
      {"&HFFFF%", -1},
      {"&H10000&", 65536},
      {"&HFF#", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leading_number(c.text), c.value);
  }
}

TEST(LeadingNumberTest, OnlyTheFirst255CharactersCount) {
  // Counted from the first character that is not skipped.
  const std::string zeros(254, '0');
  // The 254 zeros and the "1" fill the window of 255, so the "2" is left out; with one zero fewer,
  // both digits count.
  EXPECT_EQ(leading_number(zeros + "12"), 1);
  EXPECT_EQ(leading_number(std::string(300, ' ') + zeros + "12"), 1);
  EXPECT_EQ(leading_number(zeros.substr(1) + "12"), 12);
  // Characters ignored inside the number do count towards the window.
  EXPECT_EQ(leading_number("1" + std::string(253, ' ') + "23"), 12);
  // A "%" beyond the window is not looked at.
  EXPECT_EQ(leading_number("1.5" + std::string(252, ' ') + "%"), 1.5);
}

TEST(LeadingNumberTest, Failures) {
  // A "%" or "&" suffix demands a whole number in the 16-bit or 32-bit signed range. Digits with a
  // point or an exponent are refused even when the value is whole, as in "1.%" and "1E2%". Without
  // a suffix, only the size can fail: 250 nines with E60 make a number of 310 digits, beyond a
  // double.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"%", kTypeMismatch},
      {" %", kTypeMismatch},
      {"-%", kTypeMismatch},
      {"&", ""},
      {"1.5%", kTypeMismatch},
      {"1.%", kTypeMismatch},
      {"1E2%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      {"&H10000%", kTypeMismatch},
      {"&H%", kTypeMismatch},
      {"&%", kTypeMismatch},
      {"-&H1", kTypeMismatch},
      {"1E400", kOverflow},
      {"-1E400", kOverflow},
      {"1E99999999999999999999", kOverflow},
      {"1.7976931348623157E308", kOverflow},  // the largest double itself
      {"1.7976931348623159E308", kOverflow},
      {std::string(250, '9') + "E60", kOverflow},  // the ignored digits still count
      {"&HFFFFFFFFF", kOverflow},
      {"&O77777777777", kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure_of([&] { leading_number(c.text); }), c.message);
  }
}

TEST(WholeNumberTest, RoundsHalvesToEven) {
  // The range is checked after rounding: -32768.5 goes to the even -32768 and passes, while
  // 32767.5 goes to 32768 and overflows.
  struct Case {
    double value;
    int whole;
  } cases[] = {
      {2.5, 2},      {3.5, 4},       {-2.5, -2},       {0.5, 0},         {1.4999, 1},
      {1.5001, 2},   {-0.7, -1},     {32767, 32767},   {-32768, -32768}, {32767.4, 32767},
      {-32768.5, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(whole_number(c.value), c.whole);
  }
  for (double bad : {32767.5, 32768.0, -32768.6, 1e10, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(failure_of([&] { whole_number(bad); }), kOverflow);
  }
}

TEST(TextOperationsTest, TrimAndBlanks) {
  EXPECT_EQ(trim_trailing(""), "");
  EXPECT_EQ(trim_trailing(" a b  "), " a b");
  // Only blanks are trimmed; a tab ends the trimming and stays.
  EXPECT_EQ(trim_trailing("a\t "), "a\t");
  EXPECT_EQ(trim_trailing("   "), "");
  EXPECT_EQ(blanks(0), "");
  EXPECT_EQ(blanks(3), "   ");
  EXPECT_EQ(blanks(kMaxTextLength).size(), static_cast<size_t>(kMaxTextLength));
  // Just outside both ends of the accepted range, which includes 0 and kMaxTextLength themselves.
  for (int n : {-1, kMaxTextLength + 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(failure_of([n] { blanks(n); }), kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace qm
