// Tests of the entries section, its console messages, and the passes run in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/text_console.h"
#include "template/entry_keys.h"
#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

// Every non-empty entry as key=[value]; P as P=number_text when not 0.
std::string dump(const Entries& e) {
  // A row without a text member is skipped, and P is added from its number at the end. An entry
  // set to an empty value looks the same as one never set. The blank in "P= 7" comes from
  // number_text, which leaves room for a sign.
  std::string out;
  for (const EntryKey& row : kEntryKeys) {
    if (row.text == nullptr || (e.*row.text).empty()) continue;
    out += std::string(out.empty() ? "" : " ") + row.key + "=[" + e.*row.text + "]";
  }
  if (e.entry_P != 0) out += std::string(out.empty() ? "" : " ") + "P=" + number_text(e.entry_P);
  return out;
}

// The console rows 1..24 down to the last one written.
std::vector<std::string> rows(const TextConsole& console) {
  // Only empty rows at the end are removed. An empty row between two messages stays, and a read
  // without messages gives an empty vector.
  std::vector<std::string> out;
  for (int row = 1; row <= kScrollRows; ++row) out.push_back(console.model().row_codes(row));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Reads entries into a state and a console that live for the whole test, so successive reads add
// to what is there. The backend is declared before the console because members are built in that
// order and the console is constructed from it.
class EntriesTest : public ::testing::Test {
 protected:
  void read(const std::string& entries) {
    auto file = InputLineFile::from_text(entries, "CUST.TPL");
    read_entries(&state_, *file, console_);
    // The entries are the last section, so reading them must use up the file.
    EXPECT_TRUE(file->at_end());
  }

  SilentBackend backend_;
  TextConsole console_{backend_};
  GeneratorState state_;
};

const char* const kMustBeSupplied = "Must be supplied in template file";

TEST_F(EntriesTest, Reads) {
  struct Case {
    const char* name;
    std::string entries;
    std::string expected;
    std::vector<std::string> console;
  };
  // The message appears when the first colon is also the last character of the line, whether or
  // not the key is known: "Z:" brings it, while "A:b:" and "A:   " do not. The key is the first
  // character alone, so "AUTHOR: Smith" sets A. In "P:16777217" the number is 2 to the 24th plus
  // 1, which single precision cannot hold, so it prints as 1.677722E+07.
  const std::vector<Case> cases = {
      {"nothing after the second dollar line", "", "", {}},
      {"empty lines are ignored", "\r\n\r\nA:X\r\n\r\n", "A=[X]", {}},
      {"key and colon alone", "A:", "", {"Entry 'A:'", kMustBeSupplied}},
      {"a value of blanks is empty, silently", "A:   ", "", {}},
      {"trailing blanks go, leading blanks stay", "A: WORD  ", "A=[ WORD]", {}},
      {"only the first colon separates", "A:ONE:TWO", "A=[ONE:TWO]", {}},
      {"a colon at the end after another", "A:b:", "A=[b:]", {}},
      {"no colon: the whole line", "ANOCOLON  ", "A=[ANOCOLON]", {}},
      {"the first character is the key", "AUTHOR: Smith", "A=[ Smith]", {}},
      {"lower case is no key", "a:x\r\nr:y", "", {}},
      {"message for a line that sets nothing", "Z:", "", {"Entry 'Z:'", kMustBeSupplied}},
      {"a colon alone", ":", "", {"Entry ':'", kMustBeSupplied}},
      {"a dollar line is ordinary here", "$\r\n$:\r\n$:x", "",
       {"Entry '$:'", kMustBeSupplied}},
      {"the last line of a key wins", "A:first\r\nA:second", "A=[second]", {}},
      {"an empty last value wins too", "A:first\r\nA:\r\nP:5\r\nP:", "",
       {"Entry 'A:'", kMustBeSupplied, "Entry 'P:'", kMustBeSupplied}},
      {"every key to its own entry",
       "A:a\r\nR:r\r\nC:c\r\nS:s\r\nF:f\r\n1:one\r\n2:two\r\nY:3\r\n3:three\r\n4:four\r\n"
       "5:five\r\nP:7",
       "A=[a] R=[r] C=[c] S=[s] F=[f] 1=[one] 2=[two] Y=[3] 3=[three] 4=[four] 5=[five] P= 7",
       {}},
      {"P without a number", "P:abc", "", {}},
      {"P with a number and text", "P:12abc", "P= 12", {}},
      {"P after a blank", "P: 3  ", "P= 3", {}},
      {"P with a fraction", "P:2.5", "P= 2.5", {}},
      {"P in single precision", "P:16777217", "P= 1.677722E+07", {}},
      {"P without a colon reads the key", "P5", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state and the screen are shared by all cases. Without both resets, earlier entries would
    // show up in the dump and earlier messages in the rows.
    state_ = GeneratorState{};
    console_.clear_screen();
    read(c.entries);
    EXPECT_EQ(dump(state_.entries), c.expected);
    EXPECT_EQ(rows(console_), c.console);
  }
}

TEST_F(EntriesTest, PKeepsTheNearestSingle) {
  read("P:0.1");
  // The f matters: 0.1 as a double is a different number from the nearest single, and the
  // comparison would fail.
  EXPECT_EQ(state_.entries.entry_P, 0.1f);
}

TEST_F(EntriesTest, MessagesGoAtTheCursorAndScroll) {
  console_.move_cursor(5, 1);
  read("A:\r\n");
  EXPECT_EQ(console_.model().row_codes(5), "Entry 'A:'");
  EXPECT_EQ(console_.model().row_codes(6), kMustBeSupplied);
  EXPECT_EQ(console_.model().cursor_row, 7);

  // Row 24 is the last that scrolls. Each of the two message lines moves the screen up by one, so
  // they end on rows 22 and 23 and leave row 24 empty under the cursor.
  console_.move_cursor(24, 1);
  read("Code:");
  EXPECT_EQ(console_.model().row_codes(22), "Entry 'Code:'");
  EXPECT_EQ(console_.model().row_codes(23), kMustBeSupplied);
  EXPECT_EQ(console_.model().row_codes(3), "Entry 'A:'");  // scrolled up by two
  EXPECT_EQ(console_.model().cursor_row, 24);
  EXPECT_EQ(console_.model().cursor_column, 1);
}

TEST_F(EntriesTest, PValuesThatCannotBeNumbersStop) {
  struct Case {
    const char* entries;
    const char* message;
  };
  // "%" is refused as a type mismatch, while 1E39 is a number but exceeds the largest single,
  // about 3.4E38. In both cases entry_P must keep its initial 0.
  for (const Case& c : {Case{"A:kept\r\nP:%", kTypeMismatch}, Case{"P:1E39", kOverflow}}) {
    SCOPED_TRACE(c.entries);
    state_ = GeneratorState{};
    // The file is opened here instead of through read(), because the exception has to be caught
    // around read_entries.
    auto file = InputLineFile::from_text(c.entries, "CUST.TPL");
    try {
      read_entries(&state_, *file, console_);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_STREQ(error.message(), c.message);
    }
    EXPECT_EQ(state_.entries.entry_P, 0);
  }
  // 1E38 still fits a single, which places the limit between this value and the 1E39 above.
  read("P:1E38");
  EXPECT_EQ(state_.entries.entry_P, 1e38f);
}

TEST_F(EntriesTest, PassesReadTheTemplateInOrder) {
  auto file = InputLineFile::from_text(
      "; customer screen\r\n"
      "                    CUSTOMER MAINTENANCE\r\n"
      "\r\n"
      "Code: @9999@\r\n"
      "Name: @XXXXXXXXXXXXXXXXXXXX@\r\n"
      "$\r\n"
      "NCUST-CODE\r\n"
      "NCUST-NAME\r\n"
      "$\r\n"
      "A:CUSTOMERS\r\n"
      "P:2\r\n",
      "CUST.TPL");
  // All four passes share one state, and the three that read also share the file position. The
  // layout ends at the first dollar line, the field names at the second, and the entries take the
  // rest. Classification needs the pictures from the layout, so it cannot come first.
  read_screen_layout(&state_, *file);
  read_field_list(&state_, *file);
  classify_fields(&state_);
  read_entries(&state_, *file, console_);

  EXPECT_EQ(state_.literal_count, 3);
  EXPECT_EQ(state_.literals[2].text, "Code: ");
  // The line starting with a semicolon takes no screen row, but the empty line does: the title is
  // on row 1 and "Code: " on row 3.
  EXPECT_EQ(state_.literals[2].row_text, " 3");
  EXPECT_EQ(state_.field_count, 2);
  EXPECT_EQ(state_.fields[1].name, "CUST-CODE");
  EXPECT_EQ(state_.fields[1].picture, "9999");
  // "Code: " fills columns 1 to 6, so the field begins at column 7, where its opening @ stands.
  EXPECT_EQ(state_.fields[1].column_text, " 7");
  EXPECT_EQ(state_.fields[1].alphanumeric, 0);
  EXPECT_EQ(state_.fields[2].name, "CUST-NAME");
  EXPECT_EQ(state_.fields[2].alphanumeric, 1);
  EXPECT_EQ(dump(state_.entries), "A=[CUSTOMERS] P= 2");
  EXPECT_TRUE(rows(console_).empty());
}

}  // namespace
}  // namespace qm
