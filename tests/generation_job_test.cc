// Tests of a generation job: the program, the messages and the reports of a run from bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate/provenance.h"
#include "job/console_screen.h"
#include "job/generation_job.h"
#include "tests/generate_fixture.h"
#include "text/line_file.h"

namespace qm {
namespace {

using generate_test::crlf;

// The first "$" ends the screen layout and the second ends the names, after which the entries
// follow. The "F:" entry has no value, so a run succeeds but leaves two message rows on the
// screen.
const std::string kTemplate = crlf({"  Name @XXXX@", "$", "NCUST-NAME", "$", "A:CUSTOMERS", "F:"});
const std::string kSkeleton = crlf({"       PROGRAM-ID. &A&.", "1", "       01 &I&.", "N"});

TEST(GenerationJob, GeneratesFromBytesAndWritesTheEntryMessagesOnTheScreen) {
  ConsoleScreen screen;
  std::string program;
  const RunResult result =
      run_in_memory(screen, kTemplate, "T.TPL", kSkeleton, "S.QVX", &program, "tool");
  EXPECT_EQ(result.exit_status, 0) << result.report;
  EXPECT_EQ(result.report, "");
  // &A& takes the text after "A:", and &I& the name after the "N" of the template's third line.
  EXPECT_EQ(program, crlf({"       PROGRAM-ID. CUSTOMERS.", "       01 CUST-NAME."}));
  EXPECT_EQ(screen.text_rows(),
            (std::vector<std::string>{"Entry 'F:'", "Must be supplied in template file"}));
}

// A report names the tool and the place; a template with Unix line ends is
// told why it fails.
TEST(GenerationJob, ReportsAFailureAtItsPlace) {
  struct Case {
    const char* name;
    std::string template_data;
    std::string skeleton_data;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"template ends in the layout", crlf({"  Title"}), kSkeleton,
       "tool: T.TPL:1: Input past end of file"},
      {"lone line feeds", "  Title\n$\nNA\n$\n", kSkeleton,
       "tool: T.TPL:1: Input past end of file\ntool: T.TPL:1: " + std::string(kLoneLineFeedNote)},
      {"skeleton block without its end", kTemplate, crlf({"1", "       01 &I&."}),
       "tool: S.QVX:2: Input past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleScreen screen;
    std::string program;
    const RunResult result =
        run_in_memory(screen, c.template_data, "T.TPL", c.skeleton_data, "S.QVX", &program, "tool");
    EXPECT_EQ(result.exit_status, kExitFailure);
    EXPECT_EQ(result.report, c.report);
  }
}

TEST(GenerationJob, NotesWhereEachLineCameFromWhenGivenALog) {
  LineFiles files;
  ConsoleScreen screen;
  GenerationJob job(files, screen, "S.QVX");
  std::string program;
  ProvenanceLog log;
  const RunResult result = run_guarded(files, job, [&] {
    files.open_input_text(kTemplate, "T.TPL", kTemplateChannel);
    files.open_input_text(kSkeleton, "S.QVX", kSkeletonChannel);
    files.open_output_text(&program, {}, kOutputChannel);
    job.generate(&log);
    return RunResult{};
  });
  ASSERT_EQ(result.exit_status, 0) << result.report;
  LineOrigin origin;
  ASSERT_TRUE(log.find(1, &origin));
  EXPECT_EQ(origin.kind, LineOrigin::Kind::Plain);
  EXPECT_EQ(origin.skeleton_line, 1);
  ASSERT_TRUE(log.find(2, &origin));
  EXPECT_EQ(origin.kind, LineOrigin::Kind::Block);
  EXPECT_EQ(origin.skeleton_line, 3);
  EXPECT_EQ(origin.item, 1);
  // The program has two lines, so the log knows no third.
  EXPECT_FALSE(log.find(3, &origin));
}

// Messages past the scrolling rows leave the last 23 on the screen, each
// wrapped at column 80.
TEST(ConsoleScreen, TextRowsAreWhatTheScreenStillShows) {
  ConsoleScreen screen;
  for (int i = 1; i <= 30; ++i) screen.write_line("message " + std::to_string(i));
  std::vector<std::string> rows = screen.text_rows();
  ASSERT_EQ(rows.size(), 23u);
  // With 30 messages and 23 rows kept, the first one still shown is 30 - 23 + 1 = 8.
  EXPECT_EQ(rows.front(), "message 8");
  EXPECT_EQ(rows.back(), "message 30");

  ConsoleScreen wide;
  // The 87 characters break after column 80; the second row keeps its five letters, and its two
  // trailing blanks are left out of the row's text.
  wide.write_line(std::string(85, 'x') + "  ");
  EXPECT_EQ(wide.text_rows(), (std::vector<std::string>{std::string(80, 'x'), "xxxxx"}));
}

}  // namespace
}  // namespace qm
