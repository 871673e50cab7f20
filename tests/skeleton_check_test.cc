// Tests of the skeleton check: each diagnostic at its line and column, held against a read template.
#include "generate/skeleton_check.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "generate/generate.h"
#include "template/template_check.h"

namespace qm {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Two fields, two second names, P 1; entry S left empty.
TemplateCheck sample_template(std::string_view y = "0") {
  std::vector<std::string> lines = {"Id: @9@ Name: @XX@", "$", "NID-A", "XOne", "NNAME-B", "XTwo", "$",
                                    "A:FILE", "R:REC", "C:data", "F:Record", "P:1",
                                    "1:22", "2:24", "3:1", "4:2", "5:me"};
  lines.push_back("Y:" + std::string(y));
  return check_template(crlf(lines), "T.TPL");
}

const char* word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    default: return "note";
  }
}

struct SkeletonCase {
  const char* name;
  std::vector<std::string> skeleton;
  std::vector<std::string> expected;  // "line:column severity" and a piece of the message
};

void run_cases(const std::vector<SkeletonCase>& cases, const TemplateCheck& tpl) {
  for (const SkeletonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Diagnostic> got =
        check_skeleton(crlf(c.skeleton), "RMCBL-I.QVX", *tpl.state, tpl.complete);
    std::vector<std::string> shown;
    for (const Diagnostic& d : got) {
      EXPECT_EQ(d.file, "RMCBL-I.QVX");
      shown.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                      word(d.severity) + " " + d.message);
    }
    ASSERT_EQ(shown.size(), c.expected.size()) << ::testing::PrintToString(shown);
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::string& want = c.expected[i];
      const size_t split = want.find(' ', want.find(' ') + 1);
      EXPECT_EQ(shown[i].substr(0, split + 1), want.substr(0, split + 1)) << shown[i];
      EXPECT_NE(shown[i].find(want.substr(split + 1)), std::string::npos) << shown[i];
    }
  }
}

TEST(CheckSkeleton, Diagnostics) {
  const TemplateCheck tpl = sample_template();
  ASSERT_TRUE(tpl.complete);
  std::vector<std::string> long_block = {"1"};
  for (int i = 0; i < 56; ++i) long_block.push_back("       DISPLAY &I&.");
  long_block.push_back("N");
  const std::vector<SkeletonCase> cases = {
      {"clean", {"       FD  &A&.", "1   every field", "??         05 &I& PIC &E&.", "N", "P", "B",
                 "X", "  &Y&", "X"}, {}},
      {"code outside the macro table", {"       MOVE &Q& TO X."},
       {"1:13 warning &Q& is not a macro: code 'Q' gives nothing"}},
      {"plain line whose first ampersand opens nothing", {"   A & B &A&"},
       {"1:10 warning this macro stays as written: a line outside a block is expanded only when "
        "its first ampersand (column 6) opens a macro"}},
      {"lone ampersand in a block swallows a character", {"1", "   A & B &A&", "N"},
       {"2:6 warning this ampersand takes ' ' as a macro code, which gives nothing, and drops the 'B'"}},
      {"ampersand at the end of an expanded line", {"   &A& &"},
       {"1:8 warning an ampersand at the end of the line is dropped"}},
      {"field macro outside a block", {"       DISPLAY &I&."},
       {"1:16 warning &I& outside a field block fills in the field at which the last block stopped"}},
      {"empty entry, reported once", {"       PROGRAM-ID. &S&.", "      * &S&"},
       {"1:20 warning &S& fills in entry S, which the template leaves empty"}},
      {"block without terminator", {"P", "1", "   x"},
       {"2:1 error the block opened here has no terminator line"}},
      {"directive on the last line", {"C"}, {"1:1 error the block opened here has no terminator"}},
      {"X block without terminator", {"X", "  x"}, {"1:1 error the block opened here has no terminator"}},
      {"X-block line shorter than two characters", {"X", "  a", "", "X"},
       {"3:1 error an X-block line needs at least two characters"}},
      {"X-block line loses its first two characters", {"X", "??MOVE", "X"},
       {"2:1 warning Quellmark replaces the first two characters of an X-block line by blanks: \"??\" is lost"}},
      {"conditional line outside a block", {"??     MOVE"},
       {"1:1 warning a conditional line outside any field block is copied as it stands"}},
      {"terminator letters outside a block", {"N", "Y"},
       {"1:1 warning a line that begins with N outside any block", "2:1 warning a line that begins with Y"}},
      {"percent sign at the top level", {"%  x"}, {"1:1 error a line that begins with a percent sign"}},
      {"percent sign in a block", {"1", "   a", "%", "N"},
       {"3:1 error a block line that begins with a percent sign"}},
      {"percent sign as second character of an X line", {"X%", "  a", "X"},
       {"1:2 error a percent sign as second character"}},
      {"block longer than 55 lines", long_block,
       {"57:1 error a block holds at most 55 lines; this is line 56 of the block opened on line 1"}},
      {"line after a directive looks like a terminator", {"1", "N", "   a", "N"},
       {"2:1 warning the line after a block directive always belongs to the block"}},
      {"Y line in a block while entry Y is 0", {"1", "   a", "Y", "   b", "N"},
       {"3:1 warning a line that begins with Y ends a field block only when entry Y is N or a "
        "number other than 0; entry Y is \"0\""}},
      {"digit terminator beyond the fields", {"1", "   a", "5"},
       {"3:1 warning the block runs to field 5, but the template names only 2 fields"}},
      {"X terminator beyond the second names", {"X", "  a", "X3"},
       {"3:2 warning the block runs to entry 3, but the template has only 2 X lines"}},
      {"line too long for a text", {"   a", std::string(40000, 'x')},
       {"2:0 error a line longer than 32767 characters"}},
  };
  run_cases(cases, tpl);
}

TEST(CheckSkeleton, EntryYAsTheBlocksReadIt) {
  run_cases({{"Y of 2 ends a block", {"1", "   a", "Y"}, {}},
             {"Z starts after field Y", {"Z", "   a", "N"}, {}}},
            sample_template("2"));
  run_cases({{"Y as N ends a block", {"1", "   a", "Y"}, {}}}, sample_template("N"));
  // A Y that is no number is read by the Z directive and the Y terminator.
  run_cases({{"Z and Y lines read a Y of %", {"Z", "   a", "Y", "N"},
              {"1:1 error this line reads entry Y, which is no number: Quellmark stops here with "
               "\"Type mismatch\"",
               "3:1 error this line reads entry Y"}}},
            sample_template("%"));
}

TEST(CheckSkeleton, WhatTheDispatchAloneFindsIsReported) {
  // A first field of ten thousand million cannot be counted up to: the
  // generator's own run stops, at the terminator line.
  const TemplateCheck tpl = sample_template("1E10");
  const std::vector<Diagnostic> got =
      check_skeleton(crlf({"Z", "   a", "N"}), "RMCBL-I.QVX", *tpl.state, false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, 3);
  EXPECT_EQ(got[0].severity, Severity::Error);
  EXPECT_EQ(got[0].message, "Quellmark stops here with \"Overflow\"");
}

TEST(CheckSkeleton, MacroCodesAreTheExpansionsCodes) {
  // Every member filled, field 2 current, so that each code in the table
  // gives something and every other code nothing.
  GeneratorState state;
  for (int i = 1; i <= 4; ++i) {
    ScreenField& field = state.fields[i];
    field.picture = "99";
    field.length = 2;
    field.row_text = " 1";
    field.column_text = " 1";
    field.name = "F";
    state.second_names[i] = "S";
  }
  state.field_count = 3;
  Entries& e = state.entries;
  for (Text* entry : {&e.entry_A, &e.entry_R, &e.entry_C, &e.entry_S, &e.entry_F, &e.entry_1,
                      &e.entry_2, &e.entry_3, &e.entry_4, &e.entry_5}) {
    *entry = "E";
  }
  for (int c = 1; c < 256; ++c) {
    if (c == '&') continue;
    const std::string line = std::string("&") + static_cast<char>(c) + "&";
    const bool known = kMacroCodes.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(!expand_macros(line, state, 2).empty(), known) << "code " << c;
  }
}

TEST(CheckSkeleton, NothingIsHeldAgainstATemplateNotReadToItsEnd) {
  const TemplateCheck broken = check_template("Title\r\n", "T.TPL");
  ASSERT_FALSE(broken.complete);
  const std::vector<Diagnostic> got =
      check_skeleton(crlf({"   &S&", "1", "   a", "9"}), "RMCBL-I.QVX", *broken.state, broken.complete);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace qm
