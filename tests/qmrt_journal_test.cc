// The journal of confirmed operations that the generated programs append to.
#include "runtime/qmrt_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class QmrtJournal : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qmrt_journal_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/customers.dat.journal";
  }
  void TearDown() override {
    qmrt_journal_close();
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void append_raw(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << bytes;
  }
  int put(const char* op, const std::string& record) {
    return qmrt_journal_put(op, reinterpret_cast<const unsigned char*>(record.data()));
  }
  std::string dir_, path_;
};

TEST_F(QmrtJournal, NewJournalGetsItsFirstLineAndOneLinePerOperation) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 4, 2), 0);
  EXPECT_EQ(put("A", std::string("ab\0\xff", 4)), 0);
  EXPECT_EQ(put("D", "wxyz"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 4 2\nA 616200FF\nD 7778797A\n");
}

TEST_F(QmrtJournal, ReopenedJournalIsAppendedTo) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k1"), 0);
  ASSERT_EQ(qmrt_journal_close(), 0);
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("C", "k2"), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\nC 6B32\n");
}

// A line cut by a crash stays a line of its own: the next operation
// begins on a new line, so the recovery can skip the cut one.
TEST_F(QmrtJournal, CutLastLineIsEndedBeforeTheNextOperation) {
  append_raw("QMJOURNAL 1 2 1\nA 6B31\nA 6B");
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k3"), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\nA 6B\nA 6B33\n");
}

TEST_F(QmrtJournal, JournalOfAnotherLayoutIsRefusedAndLeftAlone) {
  const std::string cases[] = {"QMJOURNAL 1 3 1\n", "QMJOURNAL 1 2 2\n", "something else\n", "QMJ"};
  for (const std::string& first : cases) {
    SCOPED_TRACE(first);
    unlink(path_.c_str());
    append_raw(first);
    EXPECT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), QMRT_JOURNAL_OTHER);
    EXPECT_EQ(contents(), first);
    EXPECT_EQ(put("A", "k1"), EBADF);
  }
}

TEST_F(QmrtJournal, FailuresAreReportedByTheirErrno) {
  EXPECT_EQ(put("A", "k1"), EBADF);
  EXPECT_EQ(qmrt_journal_sync(), EBADF);
  EXPECT_EQ(qmrt_journal_open((dir_ + "/missing/j").c_str(), 2, 1), ENOENT);
  // A full disk: the first line cannot be written.
  EXPECT_EQ(qmrt_journal_open("/dev/full", 2, 1), ENOSPC);
}

}  // namespace
