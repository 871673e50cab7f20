/*
 * Drives run_generator from typed keys to finished files, with a scripted backend in place of the
 * keyboard and screen. A test writes its template and skeleton into the current directory, passes
 * the keystrokes to run(), then checks the exit status, the report, the screen rows and the files
 * on disk. run() keeps a copy of the screen, which row() reads after the console is gone.
 * interrupt_signal is global, so a test that raises it must leave it at zero for the next one.
 */
#include "driver/run_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scripted_backend.h"
#include "text/interrupt.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Three parts: a screen layout up to the first "$", an N line up to the second, then the A: entry,
// whose value CUSTOMERS ends up where the skeleton has &A&.
const std::string kTemplate = "Code: @9999@\r\n$\r\nNCUST-CODE\r\n$\r\nA:CUSTOMERS\r\n";
// The line holding only P is where the generated DISPLAY statement appears in the output; the
// other lines are copied, with &A& replaced.
const std::string kSkeleton = "       IDENTIFICATION DIVISION.\r\nP\r\n       PROGRAM-ID. &A&.\r\n";
const std::string kPad21(21, ' ');

// Each test runs in a directory of its own, since the skeleton is looked
// for in the current directory.
class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("quellmark-run-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier process with the same id would otherwise add its files to the
    // listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The flag outlives the test; left set, it would interrupt the next run in this process.
    interrupt_signal = 0;
    // Step out of the directory before deleting it, so that the process is not left with a current
    // directory that no longer exists.
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  static void write_file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement,
    // so the bytes are on disk before a run starts, and an existing file is replaced.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The names in the directory, sorted, blank-separated.
  std::string files() const {
    // Directory iteration has no fixed order; the set sorts by byte value, which puts RMCBL-I.QVX
    // before t.txt.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    std::string list;
    for (const auto& name : names) list += name + " ";
    return list;
  }

  RunResult run(const std::string& typed) {
    // A new backend starts the key script over, so one test can call run() several times, and
    // backend.next then counts the keys of the last run only.
    backend = ScriptedBackend(typed);
    TextConsole console(backend);
    RunResult result = run_generator(console);
    // The console ends with this function, so the screen is copied for the checks that follow.
    model = console.model();
    return result;
  }
  std::string row(int r) const { return model.row_codes(r); }

  ScriptedBackend backend;
  ScreenModel model;

 private:
  fs::path home_;
  fs::path dir_;
};

// The script holds no key after Enter. A second prompt would run out of keys and give exit status
// 1, so status 0 shows that the run ends by itself.
TEST_F(RunDriverTest, AMissingTemplateLeavesOnlyTheMessage) {
  const RunResult result = run("nothere\r");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(row(1), "File nothere not found");
  for (int r = 2; r <= kConsoleRows; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(files(), "");
}

TEST_F(RunDriverTest, AnEmptyTemplateNameAsksAgain) {
  write_file("t.txt", kTemplate);
  const RunResult result = run("\r\x1b");
  EXPECT_EQ(result.exit_status, 0);
  // Both keys were read: Enter on the empty field did not end the run, Escape did.
  EXPECT_EQ(backend.next, 2u);
  EXPECT_EQ(row(2), std::string(22, ' ') + "Quellmark");
  EXPECT_EQ(row(3), std::string(29, ' ') + "Ver. 1.0 - Orvane");
  EXPECT_EQ(row(11), std::string(11, ' ') + "Template filename (see example.txt for a template example)");
  EXPECT_EQ(row(12), kPad21 + "[" + std::string(35, '\xFA') + "]");
  EXPECT_EQ(row(13), "");
  EXPECT_EQ(files(), "t.txt ");
}

TEST_F(RunDriverTest, TheOutputPromptFollowsAnExistingTemplate) {
  write_file("t.txt", kTemplate);
  const RunResult result = run("t.txt\r\x1b");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.report, "");
  // Once a name is entered, the filler dots give way to blanks: 5 characters and 30 blanks fill
  // the 35 places.
  EXPECT_EQ(row(12), kPad21 + "[t.txt" + std::string(30, ' ') + "]");
  EXPECT_EQ(row(13), std::string(31, ' ') + "Output filename");
  EXPECT_EQ(row(14), kPad21 + "[" + std::string(35, '\xFA') + "]");
  EXPECT_EQ(files(), "t.txt ");
}

TEST_F(RunDriverTest, AnEmptyOutputNameEndsTheRunWithNothingCreated) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);
  const RunResult result = run("t.txt\r\r");
  EXPECT_EQ(result.exit_status, 0);
  // Blanks instead of dots show that Enter accepted the empty field; after Escape the dots stay,
  // as in the test above.
  EXPECT_EQ(row(14), kPad21 + "[" + std::string(35, ' ') + "]");
  EXPECT_EQ(row(24), "");  // no progress line
  EXPECT_EQ(files(), "RMCBL-I.QVX t.txt ");
}

// The keys stop after "prog" with no Enter. Unlike Escape or an empty name, this counts as a
// failure, with status 1 and a report.
TEST_F(RunDriverTest, KeyboardInputEndingIsAFailureWithNothingCreated) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);
  const RunResult result = run("t.txt\rprog");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.report, "quellmark: keyboard input ended");
  EXPECT_EQ(files(), "RMCBL-I.QVX t.txt ");
}

TEST_F(RunDriverTest, ACompleteRunWritesTheProgramAndTheClosingLines) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);
  const RunResult result = run("t.txt\rprog\r");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(read_file("prog.CBL"),
            "       IDENTIFICATION DIVISION.\r\n"
            "           DISPLAY \"Code: \" LINE  1 POSITION  1 LOW.\r\n"
            "       PROGRAM-ID. CUSTOMERS.\r\n");
  for (int r = 1; r <= kConsoleRows; ++r) {
    SCOPED_TRACE(r);
    if (r == 9) {
      EXPECT_EQ(row(r), kPad21 + "Data Entry program generator in progress");
    } else if (r == 22) {
      EXPECT_EQ(row(r), kGeneratedLine);
    } else if (r == 23) {
      EXPECT_EQ(row(r), kSupportLine);
    } else {
      EXPECT_EQ(row(r), "");
    }
    // Each cell must be back to colour 7 on 0. ASSERT ends the test at the first wrong cell
    // instead of reporting each one.
    for (int c = 1; c <= kConsoleColumns; ++c) {
      ASSERT_EQ(model.at(r, c).foreground, 7);
      ASSERT_EQ(model.at(r, c).background, 0);
    }
  }
  EXPECT_LE(std::string(kSupportLine).size(), 80u);
  EXPECT_EQ(model.cursor_row, 24);
  EXPECT_EQ(model.cursor_column, 1);
  EXPECT_FALSE(model.cursor_visible);
}

// The S: entry without a value adds two message lines but does not stop the run, so the progress
// line ends on row 7 instead of row 9.
TEST_F(RunDriverTest, EntryMessagesScrollTheProgressLineHigher) {
  write_file("t.txt", kTemplate + "S:\r\n");
  write_file("RMCBL-I.QVX", kSkeleton);
  const RunResult result = run("t.txt\rprog\r");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(row(7), kPad21 + "Data Entry program generator in progress");
  EXPECT_EQ(row(20), "Entry 'S:'");
  EXPECT_EQ(row(21), "Must be supplied in template file");
  EXPECT_EQ(row(22), kGeneratedLine);
}

// A point anywhere in the typed name suppresses the extension, even a final one or one in the
// directory part: d.x/PROG stays as it is, while PROG becomes PROG.CBL.
TEST_F(RunDriverTest, OutputNamesGetCblOnlyWithoutAnyPoint) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);
  fs::create_directory("d.x");
  const struct {
    std::string typed;
    std::string created;
  } cases[] = {
      {"PROG", "PROG.CBL"}, {"PROG.", "PROG."}, {"d.x/PROG", "d.x/PROG"}, {"prog.cob", "prog.cob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(run("t.txt\r" + c.typed + "\r").exit_status, 0);
    EXPECT_TRUE(fs::exists(c.created));
    fs::remove(c.created);
  }
}

// Byte 82 hex is é in code page 437 and C3 A9 in UTF-8. File names are converted, but the message
// on the screen keeps the typed byte.
TEST_F(RunDriverTest, CodePage437NamesReachTheSystemAsUtf8) {
  write_file("caf\xC3\xA9.txt", kTemplate);  // "café.txt"
  write_file("RMCBL-I.QVX", kSkeleton);
  EXPECT_EQ(run("caf\x82.txt\r\x82\r").exit_status, 0);
  EXPECT_TRUE(fs::exists("\xC3\xA9.CBL"));
  EXPECT_EQ(run("nb\x82\r").exit_status, 0);
  EXPECT_EQ(row(1), "File nb\x82 not found");  // the name as typed
}

// No case has a skeleton, yet the last two report the template, so the template is opened first. A
// missing directory is a failure here, whereas a missing file in an existing directory only gives
// the "not found" message and status 0.
TEST_F(RunDriverTest, FailuresAtTheOpeningsStopBeforeTheOutputExists) {
  write_file("t.txt", kTemplate);
  fs::create_directory("sub");
  const struct {
    std::string typed;
    std::string report;
  } cases[] = {
      {"t.txt\rprog\r", "quellmark: RMCBL-I.QVX: File not found"},
      {"sub\rprog\r", "quellmark: sub: Path/File access error"},
      {"nodir/t.txt\rprog\r", "quellmark: nodir/t.txt: Path not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const RunResult result = run(c.typed);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.report, c.report);
    EXPECT_EQ(row(13), std::string(31, ' ') + "Output filename");  // the prompt came first
    EXPECT_FALSE(fs::exists("prog.CBL"));
  }
}

TEST_F(RunDriverTest, AFailureInAPassNamesTheFileAndLine) {
  write_file("RMCBL-I.QVX", kSkeleton);
  write_file("bad.txt", "Code\r\n$\r\nNX\r\n");
  RunResult result = run("bad.txt\rout\r");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.report, "quellmark: bad.txt:3: Input past end of file");
  EXPECT_FALSE(fs::exists("out.CBL"));
  for (int r = 1; r <= kConsoleRows; ++r) EXPECT_EQ(row(r).find("Program Generated"), std::string::npos);

  // A block that runs past the end of the skeleton: what was written stays.
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", "       FIRST.\r\n1\r\n       &N&.\r\n");
  result = run("t.txt\rout\r");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.report, "quellmark: RMCBL-I.QVX:3: Input past end of file");
  EXPECT_FALSE(fs::exists("out.CBL"));

  // An output that exists keeps what it held, and nothing is left beside it.
  write_file("out.CBL", "last good program\r\n");
  result = run("t.txt\rout\r");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file("out.CBL"), "last good program\r\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename());
  // The whole listing is compared, so a leftover working file under any name would fail the test.
  EXPECT_EQ(names, (std::set<std::string>{"RMCBL-I.QVX", "bad.txt", "out.CBL", "t.txt"}));
}

// t.txt contains a point, so no extension is added and both names mean the same file. The refusal
// must come before the template's bytes are touched.
TEST_F(RunDriverTest, TheOutputCannotBeTheTemplate) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);
  const RunResult result = run("t.txt\rt.txt\r");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.report, "quellmark: t.txt: File already open");
  EXPECT_EQ(read_file("t.txt"), kTemplate);
}

TEST_F(RunDriverTest, AnInterruptionClosesEverythingAndReportsIt) {
  write_file("t.txt", kTemplate);
  write_file("RMCBL-I.QVX", kSkeleton);

  // During a key wait.
  interrupt_signal = SIGINT;
  RunResult result = run("t.txt\r");
  EXPECT_EQ(result.exit_status, 130);
  EXPECT_EQ(result.report, "quellmark: interrupted");
  // Cleared so that the second run gets past its prompts.
  interrupt_signal = 0;

  // During the passes, noticed by the line reader.
  struct RaiseOnLastKey : ScriptedBackend {
    using ScriptedBackend::ScriptedBackend;
    KeyRead read_key() override {
      KeyRead read = ScriptedBackend::read_key();
      // The last key is the Enter after the output name. With no key wait left to notice the
      // signal, only the passes can.
      if (next == keys.size()) interrupt_signal = SIGTERM;
      return read;
    }
  } raising("t.txt\rprog\r");
  // run() would build a plain ScriptedBackend, so the console is set up by hand, and its own model
  // is checked below because the fixture's copy still shows the earlier run.
  TextConsole raising_console(raising);
  result = run_generator(raising_console);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  EXPECT_EQ(result.report, "quellmark: interrupted");
  for (int r = 1; r <= kConsoleRows; ++r) {
    EXPECT_EQ(raising_console.model().row_codes(r).find("Program Generated"), std::string::npos);
  }
}

}  // namespace
}  // namespace qm
