// The journal of confirmed operations that the generated programs append to.
#include "runtime/qmrt_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QmrtJournal : public testing::Test {
 public:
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
  // The file's bytes, and its lines: the bytes up to the NUL bytes that
  // hold room for the lines to come.
  std::string raw() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string contents() const {
    std::string bytes = raw();
    bytes.erase(bytes.find_last_not_of('\0') + 1);
    return bytes;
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
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\nC 6B32\n");
}

// A line cut by a crash stays a line of its own: the next operation
// begins on a new line, so the recovery can skip the cut one.
TEST_F(QmrtJournal, CutLastLineIsEndedBeforeTheNextOperation) {
  append_raw("QMJOURNAL 1 2 1\nA 6B31\nA 6B");
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k3"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\nA 6B\nA 6B33\n");
}

// Lines wait in a buffer until the sync that confirms them (or until it is
// full), so that a run of many puts makes few write calls; none is lost.
TEST_F(QmrtJournal, LinesReachTheFileWithTheSyncOrAFullBuffer) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k1"), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\n");
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\n");
  const int many = 20000;  // 7 bytes each: more than one buffer
  for (int i = 0; i < many; i++) ASSERT_EQ(put("I", "k2"), 0);
  EXPECT_GT(contents().size(), 16u + 7u);
  ASSERT_EQ(qmrt_journal_close(), 0);
  EXPECT_EQ(contents().size(), 16u + 7u + 7u * many);
}

// qm-recover puts a new journal in the old one's place while a program
// runs between its operations: the program's next operation goes to the
// new one, not to the file no name leads to any more.
TEST_F(QmrtJournal, JournalPutInThePlaceOfTheOneOpenIsFollowed) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k1"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  const std::string written = dir_ + "/written";
  {
    std::ofstream out(written, std::ios::binary);
    out << "QMJOURNAL 1 2 1\nW 6B31\n";
  }
  ASSERT_EQ(rename(written.c_str(), path_.c_str()), 0);
  EXPECT_EQ(put("C", "k2"), 0);
  EXPECT_EQ(put("D", "k3"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nW 6B31\nC 6B32\nD 6B33\n");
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

// The state at a clean end holds as long as neither file is touched, and
// any change of either (a write, a copy put in its place, a journal line)
// or a state that was forgotten sends the next start to the full check.
class QmrtCleanState : public QmrtJournal {
 public:
  void SetUp() override {
    QmrtJournal::SetUp();
    data_ = dir_ + "/customers.dat";
    state_ = dir_ + "/customers.dat.clean";
    write_file(data_, "the data file's pages");
    append_raw("QMJOURNAL 1 2 1\n");
  }
  void TearDown() override {
    for (const std::string& p : {data_, state_, data_ + ".copy"}) unlink(p.c_str());
    QmrtJournal::TearDown();
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
  }
  int matches() const { return qmrt_clean_matches(data_.c_str(), path_.c_str(), state_.c_str()); }
  int save() const { return qmrt_clean_save(data_.c_str(), path_.c_str(), state_.c_str()); }
  int note(int kind) const {
    return qmrt_clean_note(data_.c_str(), path_.c_str(), state_.c_str(), kind);
  }
  int keep() const { return qmrt_clean_keep(data_.c_str(), path_.c_str(), state_.c_str()); }
  std::string data_, state_;
};

TEST_F(QmrtCleanState, SavedStateMatchesUntouchedFiles) {
  EXPECT_EQ(matches(), 1);  // no state yet
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(matches(), 0);
  EXPECT_EQ(matches(), 0);  // reading it changes nothing
}

TEST_F(QmrtCleanState, AnyChangeOfEitherFileIsSeen) {
  struct Case {
    const char* what;
    void (*change)(QmrtCleanState*);
  };
  const Case cases[] = {
      {"a byte written to the data file", [](QmrtCleanState* t) { write_file(t->data_, "x"); }},
      {"a line appended to the journal", [](QmrtCleanState* t) { t->append_raw("A 6B31\n"); }},
      {"a copy put in the data file's place",
       [](QmrtCleanState* t) {
         std::ifstream in(t->data_, std::ios::binary);
         std::ostringstream all;
         all << in.rdbuf();
         write_file(t->data_ + ".copy", all.str());
         ASSERT_EQ(rename((t->data_ + ".copy").c_str(), t->data_.c_str()), 0);
       }},
      {"the data file gone", [](QmrtCleanState* t) { unlink(t->data_.c_str()); }},
      {"the state forgotten", [](QmrtCleanState* t) { EXPECT_EQ(qmrt_clean_forget(t->state_.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(data_, "");
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(matches(), 0);
    c.change(this);
    EXPECT_EQ(matches(), 1);
  }
}

// Several programs on one file: a run keeps a clean end only for the state
// that its own check and its own writes left; another program's write
// between them, or its operation found cut off, loses it.
TEST_F(QmrtCleanState, ARunKeepsOnlyAStateItCanVouchFor) {
  struct Case {
    const char* what;
    void (*between)(QmrtCleanState*);
    int kept;
  };
  const Case cases[] = {
      {"its own writes only", [](QmrtCleanState*) {}, 0},
      {"another program's write before its own",
       [](QmrtCleanState* t) { t->append_raw("A 6B39\n"); }, -1},
      {"another program's operation found cut off",
       [](QmrtCleanState* t) { EXPECT_EQ(t->note(QMRT_CLEAN_LOST), 0); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(note(QMRT_CLEAN_CHECKED), 0);
    c.between(this);
    ASSERT_EQ(note(QMRT_CLEAN_BEFORE_WRITE), 0);
    EXPECT_EQ(matches(), 1);  // a writer forgets the state under the lock
    append_raw("C 6B31\n");
    write_file(data_, "x");
    ASSERT_EQ(note(QMRT_CLEAN_AFTER_WRITE), 0);
    EXPECT_EQ(keep(), c.kept);
    EXPECT_EQ(matches(), c.kept == 0 ? 0 : 1);
  }
  ASSERT_EQ(note(QMRT_CLEAN_CHECKED), 0);
  append_raw("A 6B38\n");  // another program's write after its last one
  EXPECT_EQ(keep(), -1);
}

TEST_F(QmrtCleanState, ForgettingAMissingStateIsNoFailure) {
  EXPECT_EQ(qmrt_clean_forget(state_.c_str()), 0);
  EXPECT_EQ(qmrt_clean_save(data_.c_str(), (dir_ + "/missing").c_str(), state_.c_str()), ENOENT);
  EXPECT_EQ(matches(), 1);
}

}  // namespace

// The last whole line is what the next program checks the file against:
// its letter and record, and the size the control record is compared with.
// A journal cut inside its last line, or holding its first line alone, has
// no last operation.
TEST_F(QmrtJournal, LastOperationIsTheLastWholeLine) {
  struct Case {
    const char* journal;
    char op;
    const char* record;
  } cases[] = {
      {"QMJOURNAL 1 2 1\nA 6B31\nC 6B32\n", 'C', "k2"},
      {"QMJOURNAL 1 2 1\nA 6B31\n", 'A', "k1"},
      {"QMJOURNAL 1 2 1\n", ' ', ""},
      {"QMJOURNAL 1 2 1\nA 6B31\nC 6B", ' ', ""},
      {"QMJOURNAL 1 2 1\nA 6B31\nC 6BZZ\n", ' ', ""},
  };
  for (const Case& c : cases) for (size_t room : {0, 5000}) {
    SCOPED_TRACE(c.journal);
    SCOPED_TRACE(room);
    unlink(path_.c_str());
    append_raw(c.journal + std::string(room, '\0'));
    char op = '?';
    unsigned char record[2] = {0, 0};
    long long size = -1;
    ASSERT_EQ(qmrt_journal_last(path_.c_str(), 2, &op, record, &size), 0);
    EXPECT_EQ(op, c.op);
    EXPECT_EQ(size, static_cast<long long>(strlen(c.journal)));
    if (c.op != ' ') {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 2), c.record);
    }
  }
}

// An operation whose write failed after its line was synced takes the line
// back; the size seen by the control record follows.
TEST_F(QmrtJournal, UndoCutsBackToTheSizeBefore) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k1"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  long long before = 0, after = 0;
  ASSERT_EQ(qmrt_journal_size(&before), 0);
  EXPECT_EQ(put("A", "k2"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  ASSERT_EQ(qmrt_journal_size(&after), 0);
  EXPECT_EQ(after - before, 7);
  EXPECT_EQ(qmrt_journal_undo(before), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\n");
  EXPECT_EQ(put("C", "k3"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), "QMJOURNAL 1 2 1\nA 6B31\nC 6B33\n");
}

namespace {

// The journal is made longer a block of NUL bytes at a time, so that a
// line is written into room the file has (its sync then commits no new
// size). Lines another program writes into that room are found under the
// lock, and this program's next line goes after them: after a whole line
// at once, after a line a crash cut off on a line of its own.
TEST_F(QmrtJournal, LinesGoIntoRoomMadeAheadAfterEveryOtherProgramsLine) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("A", "k1"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  const size_t room = raw().size();
  EXPECT_GT(room, contents().size());
  EXPECT_EQ(room % 4096, 0u);
  struct Case {
    const char* other;     // what another program wrote at the end
    const char* expected;  // the journal after this program's next line
  } cases[] = {
      {"", "QMJOURNAL 1 2 1\nA 6B31\nC 6B32\n"},
      {"A 6B33\n", "QMJOURNAL 1 2 1\nA 6B31\nC 6B32\nA 6B33\nC 6B32\n"},
      {"D 6B", "QMJOURNAL 1 2 1\nA 6B31\nC 6B32\nA 6B33\nC 6B32\nD 6B\nC 6B32\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    {
      std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(contents().size()));
      out << c.other;
    }
    long long size = 0, state_size = 0;
    unsigned long long device = 0, inode = 0;
    ASSERT_EQ(qmrt_journal_size(&size), 0);
    EXPECT_EQ(size, static_cast<long long>(contents().size()));
    ASSERT_EQ(qmrt_journal_state(path_.c_str(), &device, &inode, &state_size), 0);
    EXPECT_EQ(state_size, size);
    EXPECT_EQ(put("C", "k2"), 0);
    EXPECT_EQ(qmrt_journal_sync(), 0);
    EXPECT_EQ(contents(), c.expected);
    EXPECT_EQ(raw().size(), room);
  }
  // Another file under the name is not the journal held.
  const std::string other = dir_ + "/other";
  { std::ofstream(other) << "QMJOURNAL 1 2 1\n"; }
  long long size = 0;
  unsigned long long device = 0, inode = 0;
  EXPECT_EQ(qmrt_journal_state(other.c_str(), &device, &inode, &size), 1);
  unlink(other.c_str());
}

// A journal grown past its room, read by another process, and cut back by
// an undo keeps its lines whole: the last line and the size are those of
// the lines, never of the room.
TEST_F(QmrtJournal, RoomIsNeverTakenForLines) {
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  std::string expected = "QMJOURNAL 1 2 1\n";
  for (int i = 0; i < 5000; i++) {  // 7 bytes a line: past two blocks of room
    ASSERT_EQ(put("A", "k1"), 0);
    if (i % 500 == 0) {
      ASSERT_EQ(qmrt_journal_sync(), 0);
    }
    expected += "A 6B31\n";
  }
  EXPECT_EQ(put("C", "k2"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  expected += "C 6B32\n";
  EXPECT_EQ(contents(), expected);
  EXPECT_GT(raw().size(), expected.size());
  char op = '?';
  unsigned char record[2] = {0, 0};
  long long size = -1;
  ASSERT_EQ(qmrt_journal_last(path_.c_str(), 2, &op, record, &size), 0);
  EXPECT_EQ(op, 'C');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 2), "k2");
  EXPECT_EQ(size, static_cast<long long>(expected.size()));
  ASSERT_EQ(qmrt_journal_undo(size - 7), 0);
  ASSERT_EQ(qmrt_journal_last(path_.c_str(), 2, &op, record, &size), 0);
  EXPECT_EQ(op, 'A');
  EXPECT_EQ(size, static_cast<long long>(expected.size() - 7));
  ASSERT_EQ(qmrt_journal_close(), 0);
  ASSERT_EQ(qmrt_journal_open(path_.c_str(), 2, 1), 0);
  EXPECT_EQ(put("D", "k3"), 0);
  EXPECT_EQ(qmrt_journal_sync(), 0);
  EXPECT_EQ(contents(), expected.substr(0, expected.size() - 7) + "D 6B33\n");
}

}  // namespace

namespace {

// A file's device, inode and size, by descriptor or by name, are those
// stat gives (asked for without the file's times).
TEST_F(QmrtJournal, IdentityIsTheFilesDeviceInodeAndSize) {
  append_raw("QMJOURNAL 1 2 1\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  unsigned long long device = 0, inode = 0;
  long long size = -1;
  ASSERT_EQ(qmrt_identity(AT_FDCWD, path_.c_str(), &device, &inode, &size), 0);
  EXPECT_EQ(device, static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(inode, static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(size, 16);
  int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  device = inode = 0;
  EXPECT_EQ(qmrt_identity(fd, "", &device, &inode, nullptr), 0);
  close(fd);
  EXPECT_EQ(device, static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(inode, static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(qmrt_identity(AT_FDCWD, (dir_ + "/missing").c_str(), &device, &inode, nullptr), ENOENT);
}

}  // namespace
