// Tests of the template's map: where rows, names and entries stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "template/template_map.h"
#include "tests/generate_fixture.h"
#include "text/fatal_error.h"

namespace qm {
namespace {

using generate_test::crlf;

// Comments take no row; an "N" or "X" in the layout, a "$" or an entry key
// in the field list count only in their own section; the last line of a key
// is its place.
TEST(TemplateMap, PlacesEachLineByItsSection) {
  const TemplateMap map = map_template(crlf({
      ";a comment",        // 1
      "NOT A NAME",        // 2: row 1
      "",                  // 3: row 2
      "  Code @XXX@",      // 4: row 3
      "$",                 // 5
      "NCODE",             // 6
      "; P:9",             // 7
      "XSECOND",           // 8
      "$",                 // 9
      "P:1",               // 10
      "",                  // 11
      "NNOT A NAME",       // 12
      "P:2",               // 13
  }), "T.TPL");
  EXPECT_EQ(map.file, "T.TPL");
  EXPECT_EQ(map.lines.size(), 13u);
  EXPECT_EQ(map.row_lines, (std::vector<long>{0, 2, 3, 4}));
  EXPECT_EQ(map.layout_end, 5);
  EXPECT_EQ(map.name_lines, (std::vector<long>{0, 6}));
  EXPECT_EQ(map.second_name_lines, (std::vector<long>{0, 8}));
  EXPECT_EQ(map.list_end, 9);
  EXPECT_EQ(map.entry_lines['P'], 13);
  EXPECT_EQ(map.entry_lines['N'], 12);
  EXPECT_EQ(map.entry_lines['X'], 0);
  // The state is the passes' own.
  EXPECT_EQ(map.state->field_count, 1);
  EXPECT_EQ(map.state->fields[1].name, "CODE");
  EXPECT_EQ(map.state->entries.entry_P, 2.0f);
}

TEST(TemplateMap, ThrowsThePassesFailure) {
  try {
    map_template(crlf({"Title", "$"}), "T.TPL");
    FAIL() << "no failure";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.kind(), Failure::InputPastEnd);
  }
}

}  // namespace
}  // namespace qm
