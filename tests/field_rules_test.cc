// Tests of the check of the field rules: each fault of a V line at its line and column.
#include "check/field_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/preview.h"
#include "check/template_check.h"
#include "tests/generate_fixture.h"

namespace qm {
namespace {

using generate_test::crlf;

// A template of six fields drawn on one line each, their names, and the V
// lines given for them; the V lines stand at line 9 on (line 8 is the
// first N line: field 1's V lines follow it).
std::string members(std::initializer_list<std::string_view> list) {
  return crlf({"@99999@", "@XXXX@", "@XX@", "@99999999@", "@S999V99@", "@999999@", "$"}) +
         crlf(list) + "$\r\nA:F\r\n";
}

// Each rule diagnostic as "line:column message".
std::vector<std::string> rule_errors(const std::string& text) {
  std::vector<std::string> out;
  // Only what check_field_rules returns is collected. Diagnostics that check_template keeps in its
  // own result are not looked at here, so a test of the rules does not fail because of them.
  for (const Diagnostic& d : check_field_rules(check_template(text, "T.TPL"))) {
    EXPECT_EQ(d.severity, Severity::Error) << d.message;
    out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " + d.message);
  }
  return out;
}

// An expected entry is split at its first blank into the place and the piece of the message.
struct RuleCase {
  const char* name;
  std::vector<std::string_view> list;  // the field list, from line 8
  std::vector<std::string> expected;   // "line:column" and a piece of the message
};

// Columns count from 1 with the V itself as column 1: in "Vrequird uper" the first word starts at
// column 2 and the second at column 10. A fault of a value is placed at that value, one of a whole
// rule at the rule's word. In the list of 17 values, the report stands at column 48, where the
// 17th begins.
TEST(CheckFieldRules, EachFaultAtItsLineAndColumn) {
  // Names without V lines are there to keep the order: NCC and NJOINED must come before NRATE for
  // it to get the fifth picture. One value can earn two reports at the same place, as the default
  // "ab" does by having small letters and by not being among the values. The date 20240229 passes
  // and 20230229 does not, since 2023 is no leap year.
  const std::vector<RuleCase> cases = {
      {"rules that fit their fields",
       {"NNUM", "Vrequired range 1 99999", "NNAME", "Vupper values \"A B\" CD", "Vdefault CD",
        "NCC", "NJOINED", "Vdate YYYYMMDD default 20240229", "NRATE", "Vrange -100 100.50",
        "NBORN", "Vdate YYMMDD"},
       {}},
      {"a V line before any N line", {"Vrequired", "NNUM"}, {"8:1 there is none"}},
      {"an unknown word, with the nearest rule", {"NNUM", "Vrequird uper"},
       {"9:2 unknown rule \"requird\" (did you mean \"required\"?)",
        "9:10 unknown rule \"uper\" (did you mean \"upper\"?)"}},
      {"range bounds that the picture cannot hold",
       {"NNUM", "Vrange -1 123456", "NNAME", "Vrange 1 2", "NCC", "NJOINED", "NRATE",
        "Vrange 0.125 x"},
       {"9:8 the bound \"-1\" is negative, and the picture has no sign",
        "9:11 the bound \"123456\" has more digits before the point than the picture's 5",
        "11:2 range is for numbers", "15:8 the bound \"0.125\" has more decimals than the picture's 2",
        "15:14 the bound \"x\" is no number"}},
      {"a range upside down, and one bound short", {"NNUM", "Vrange 9 1", "NNAME", "NCC", "NJOINED",
        "NRATE", "Vrange 5"},
       {"9:8 the lowest value of the range is above its highest", "14:2 range needs two numbers"}},
      {"a date on a field of the wrong length or kind",
       {"NNUM", "Vdate YYYYMMDD", "NNAME", "Vdate YYMMDD", "NCC", "NJOINED", "Vdate DDMMYY",
        "NRATE", "Vdate YYMMDD", "NBORN", "Vdate"},
       {"9:2 a date YYYYMMDD needs a field of 8 digits", "11:2 a date YYMMDD needs a field of 6 digits",
        "14:7 unknown date order \"DDMMYY\"", "16:2 a date YYMMDD needs", "18:2 date needs its order"}},
      {"values longer than the field or of the wrong kind",
       {"NNUM", "Vvalues 1 2.5 -3", "NNAME", "Vvalues ABCD ABCDE \"A B C\"", "NCC", "Vvalues"},
       {"9:11 the value \"2.5\" has more decimals", "9:15 the value \"-3\" is negative",
        "11:14 the value \"ABCDE\" is longer than the field's 4 characters",
        "11:20 the value \"A B C\" is longer", "13:2 values needs the values"}},
      {"a default that breaks the picture or the other rules",
       {"NNUM", "Vrange 1 10", "Vdefault 11", "NNAME", "Vupper values AB CD", "Vdefault ab",
        "NCC", "Vdefault ABC", "NJOINED", "Vdate YYYYMMDD default 20230229", "NRATE",
        "Vdefault 1.234", "NBORN", "Vvalues 1 2 default 3"},
       {"10:10 the default \"11\" is outside the field's range",
        "13:10 the default \"ab\" has small letters", "13:10 the default \"ab\" is none of the field's values",
        "15:10 the default \"ABC\" is longer than the field's 2 characters",
        "17:24 the default \"20230229\" is no day of the calendar",
        "19:10 the default \"1.234\" has more decimals", "21:21 the default \"3\" is none of the field's values"}},
      {"what the programs cannot carry",
       {"NNUM", "Vvalues 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "NNAME",
        "Vvalues O'K", "NCC", "Vvalues \"AB"},
       {"9:48 at most 16 values", "11:10 an apostrophe cannot stand in a rule",
        "13:9 the quotation mark is not closed"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    for (std::string_view line : c.list) list += std::string(line) + "\r\n";
    // The text has the same layout as that of members, which cannot be called here because a
    // vector does not convert to an initializer_list.
    const std::string text = crlf({"@99999@", "@XXXX@", "@XX@", "@99999999@", "@S999V99@", "@999999@", "$"}) +
                             list + "$\r\nA:F\r\n";
    const std::vector<std::string> got = rule_errors(text);
    // Must stop the test on a difference, since the loop below indexes the expected list by the
    // number of diagnostics received.
    ASSERT_EQ(got.size(), c.expected.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string& want = c.expected[i];
      const std::string place = want.substr(0, want.find(' '));
      // The blank after the place is compared too; without it, an expected 9:1 would also accept a
      // report at 9:10.
      EXPECT_EQ(got[i].substr(0, place.size() + 1), place + " ") << got[i];
      // A piece anywhere in the message will do, so the cases can shorten long messages.
      EXPECT_NE(got[i].find(want.substr(place.size() + 1)), std::string::npos)
          << got[i] << "\n  wants: " << want;
    }
  }
}

TEST(CheckFieldRules, RulesOfAFieldBeyondTheTableAreLeftToTheNameCheck) {
  std::string list = "$\r\n";
  for (int i = 1; i <= kFieldCapacity + 1; ++i) list += "NF" + std::to_string(i) + "\r\n";
  list += "Vbogus\r\n$\r\n";
  EXPECT_TRUE(rule_errors(list).empty());
}

TEST(CheckFieldRules, TheFieldTableListsEachFieldsRules) {
  // The rules come from two V lines, and the second has two blanks between its bounds. The table
  // is expected to show them as one text with single blanks, "required range 1 9".
  const TemplateCheck check = check_template(members({"NNUM", "Vrequired", "Vrange 1  9", "NNAME"}), "T.TPL");
  const std::string table = render_field_table(check);
  EXPECT_NE(table.find("Rules"), std::string::npos) << table;
  EXPECT_NE(table.find("required range 1 9"), std::string::npos) << table;
  // A template without rules keeps the table it always had.
  EXPECT_EQ(render_field_table(check_template(members({"NNUM"}), "T.TPL")).find("Rules"),
            std::string::npos);
}

}  // namespace
}  // namespace qm
