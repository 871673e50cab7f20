// Runs of plain lines are copied in bulk; the output must be the one that
// reading and writing them line by line gives, whatever bytes they hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "generate/generate.h"
#include "tests/generate_fixture.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {
namespace {

using generate_test::sample_state;

// The output of the dispatch for a skeleton without directives, built line
// by line: each line read, expanded when its first ampersand opens a macro,
// and written with CR LF.
std::string line_by_line(const std::string& skeleton, const GeneratorState& state) {
  auto in = InputLineFile::from_text(skeleton);
  std::string out;
  Text line;
  while (!in->at_end()) {
    in->read_line(line);
    out += holds_macro(line, true) ? expand_macros(line, state, state.current_field) : line;
    out += "\r\n";
  }
  return out;
}

// Random lines over the bytes that matter to line reading and expansion,
// never a directive character first.
std::string random_skeleton(std::mt19937* random, size_t size) {
  static const char kBytes[] = "  abcAIL&&\r\r\n\n\0?N";
  std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 2);
  std::uniform_int_distribution<int> length(0, 90);
  std::string text;
  while (text.size() < size) {
    const int n = length(*random);
    for (int i = 0; i < n; ++i) text += kBytes[pick(*random)];
    text += "\r\n";
  }
  return text;
}

std::string dispatch_file(const std::string& path, GeneratorState* state) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  InputLineFile in(fd, path);
  std::string out;
  auto output = OutputLineFile::to_text(&out);
  dispatch_skeleton(state, in, *output);
  return out;
}

TEST(PlainCopy, MatchesLineByLineAcrossBufferEnds) {
  std::mt19937 random(20261222);
  char path[] = "/tmp/quellmark-plain-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // Larger than several input buffers, so that lines, CR LF pairs and NUL
  // bytes fall across their ends.
  const std::string skeleton = random_skeleton(&random, 600 * 1024);
  ASSERT_EQ(::write(fd, skeleton.data(), skeleton.size()), static_cast<ssize_t>(skeleton.size()));
  ::close(fd);
  GeneratorState state = sample_state();
  const std::string expected = line_by_line(skeleton, state);
  EXPECT_TRUE(dispatch_file(path, &state) == expected);
  ::unlink(path);
}

TEST(PlainCopy, MatchesLineByLineInMemory) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const std::string skeleton = random_skeleton(&random, 2000) + "tail\x1a" "after";
    SCOPED_TRACE(round);
    GeneratorState state = sample_state();
    auto in = InputLineFile::from_text(skeleton);
    std::string out;
    auto output = OutputLineFile::to_text(&out);
    dispatch_skeleton(&state, *in, *output);
    EXPECT_EQ(out, line_by_line(skeleton, state));
  }
}

// A failure after a bulk-copied run names its own line, and the run before
// it is in the output.
TEST(PlainCopy, FailuresAfterARunNameTheirLine) {
  struct Case {
    std::string skeleton;
    const char* message;
    long line;
    std::string output;
  };
  for (const Case& c : {
           Case{"one\r\ntwo\r\n\r\nthree\r\n%\r\nnever\r\n", kTypeMismatch, 5,
                "one\r\ntwo\r\n\r\nthree\r\n"},
           Case{"ok\r\n" + std::string(32768, 'a') + "\r\n", kIllegalFunctionCall, 2, "ok\r\n"},
           Case{"a\r\nb\r\n1\r\n  x\r\n", kInputPastEnd, 4, "a\r\nb\r\n"},
       }) {
    SCOPED_TRACE(c.line);
    GeneratorState state = sample_state();
    const generate_test::SkeletonRun run = generate_test::run_skeleton(&state, c.skeleton);
    EXPECT_EQ(run.error, c.message);
    EXPECT_EQ(run.error_line, c.line);
    EXPECT_EQ(run.output, c.output);
  }
}

}  // namespace
}  // namespace qm
