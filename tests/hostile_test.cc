// Hostile changes to the files while a run waits for the output name: the
// template and the skeleton taken away or replaced after the existence test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "driver/headless_backend.h"
#include "driver/run_driver.h"
#include "scripted_backend.h"
#include "scratch_directory.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

const std::string kTemplate = "Code: @9999@\r\n$\r\nNCUST-CODE\r\n$\r\nA:CUSTOMERS\r\n";
const std::string kSkeleton = "       IDENTIFICATION DIVISION.\r\nP\r\n       PROGRAM-ID. &A&.\r\n";

// Keys from a script; before handing out key number at, it runs a change.
class HookedBackend : public ScriptedBackend {
 public:
  HookedBackend(const std::string& typed, size_t at, std::function<void()> change)
      : ScriptedBackend(typed), at_(at), change_(std::move(change)) {}
  KeyRead read_key() override {
    if (next == at_ && change_) {
      change_();
      change_ = nullptr;
    }
    return ScriptedBackend::read_key();
  }

 private:
  size_t at_;
  std::function<void()> change_;
};

using HostileChangeTest = qm::test::ScratchDirectory;

// The template is opened once, by the existence test, and that opening is
// what the run reads: a template taken away after it changes nothing. A
// skeleton taken away stops the run before the output exists.
TEST_F(HostileChangeTest, FilesChangedAfterTheExistenceTest) {
  struct Row {
    const char* name;
    std::function<void()> change;
    const char* report;  // empty: the run succeeds with the template tested
  };
  const Row rows[] = {
      {"template deleted", [] { fs::remove("t.txt"); }, ""},
      {"template replaced by a directory",
       [] {
         fs::remove("t.txt");
         fs::create_directory("t.txt");
       },
       ""},
      {"template replaced by a dangling link",
       [] {
         fs::remove("t.txt");
         fs::create_symlink("gone.txt", "t.txt");
       },
       ""},
      {"skeleton deleted", [] { fs::remove(kSkeletonName); },
       "quellmark: RMCBL-I.QVX: File not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all("t.txt");
    fs::remove_all("OUT.CBL");
    std::ofstream("t.txt", std::ios::binary) << kTemplate;
    std::ofstream(kSkeletonName, std::ios::binary) << kSkeleton;
    // Key 6 is the first of the output name: the existence test is over.
    HookedBackend backend("t.txt\rOUT\r", 6, row.change);
    TextConsole console(backend);
    const RunResult result = run_generator(console);
    EXPECT_EQ(result.report, row.report);
    bool generated = false;
    for (int r = 1; r <= kConsoleRows; ++r) {
      generated = generated || console.model().row_codes(r) == kGeneratedLine;
    }
    if (*row.report == '\0') {
      EXPECT_EQ(result.exit_status, 0);
      std::ifstream out("OUT.CBL", std::ios::binary);
      const std::string program((std::istreambuf_iterator<char>(out)), {});
      EXPECT_NE(program.find("PROGRAM-ID. CUSTOMERS."), std::string::npos) << program;
      EXPECT_TRUE(generated);
    } else {
      EXPECT_EQ(result.exit_status, kExitFailure);
      EXPECT_FALSE(fs::exists("OUT.CBL"));
      EXPECT_FALSE(generated);
    }
  }
}

// Keys from a pipe: an overlong UTF-8 form is not a character, so it can
// neither smuggle a "/" into a name nor press Escape.
TEST(HostileKeys, OverlongUtf8FormsAreDropped) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  const std::string bytes =
      "a\xE0\x80\xAF"      // "/" in three bytes
      "\xF0\x80\x80\x9B"  // Escape in four
      "\xE0\x81\x81"      // "A" in three
      "\xC3\xA9" "b";      // a real e acute, then b
  ASSERT_EQ(::write(keys[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(keys[1]);
  HeadlessBackend backend(keys[0], -1);
  std::string got;
  for (KeyRead read = backend.read_key(); read.kind == KeyRead::Kind::Key;
       read = backend.read_key()) {
    got += read.key;
  }
  ::close(keys[0]);
  EXPECT_EQ(got, "a\x82" "b");
}

}  // namespace
}  // namespace qm
