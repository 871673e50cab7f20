// The runtime of the generated programs, called as the COBOL calls it: names
// in blank-padded fields with their size, results as ints. The lock is held
// per process, so a second program is a forked child that reports what it
// got as its exit status.
#include "runtime/qmrt.h"
#include "runtime/qmrt_journal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A name as a COBOL PIC X(256) field holds it (a longer one in a field of
// its size and 10 blanks).
struct Field {
  explicit Field(const std::string& text)
      : text(text + std::string(text.size() < 256 ? 256 - text.size() : 10, ' ')) {}
  const char* data() const { return text.data(); }
  int size() const { return static_cast<int>(text.size()); }
  std::string text;
};

int lock(const std::string& name, int mode = QMRT_TRY) {
  Field field(name);
  return qmrt_lock(field.data(), field.size(), mode);
}

int take(const std::string& name, int kind, int mode = QMRT_TRY) {
  Field field(name);
  return qmrt_take(field.data(), field.size(), kind, mode);
}

int create_begin(const std::string& name, int mode = QMRT_TRY) {
  Field field(name);
  return qmrt_create_begin(field.data(), field.size(), mode);
}

// Runs body in a child process, as another program: the lock this process
// holds is not the child's (its inherited descriptors are closed, which does
// not release this process's lock). The body's result (0 to 255, -1 as 255)
// is the child's exit status.
int in_child(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    qmrt_unlock();
    _exit(body() & 0xff);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs attempt in a child while this process holds the lock: the child
// must still be waiting after wait_ms, and get the file (QMRT_OK) as soon
// as this process lets go.
void expect_waits_for_the_holder(const std::function<int()>& attempt, int wait_ms) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t waiter = fork();
  if (waiter == 0) {
    char result = static_cast<char>(attempt());
    (void)!write(report[1], &result, 1);
    _exit(0);
  }
  close(report[1]);
  pollfd ready = {report[0], POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, wait_ms), 0) << "the child did not wait";
  qmrt_unlock();
  char result = 99;
  EXPECT_EQ(read(report[0], &result, 1), 1);
  EXPECT_EQ(result, QMRT_OK);
  close(report[0]);
  waitpid(waiter, nullptr, 0);
}

// The error text as a PIC X(80) field receives it.
std::string error_text() {
  char buffer[80];
  qmrt_error_text(buffer, sizeof buffer);
  return std::string(buffer, sizeof buffer);
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qmrt-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    qmrt_unlock();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void make_file(const std::string& name, const std::string& text = "data") const {
    FILE* file = fopen(path(name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    fclose(file);
  }
  fs::path dir;
};

using LockTest = Scratch;

TEST_F(LockTest, EveryPathToTheFileIsRefusedWhileItIsHeld) {
  make_file("customers.dat");
  fs::create_directory(dir / "other");
  fs::create_hard_link(path("customers.dat"), dir / "other" / "hard.dat");
  fs::create_symlink(path("customers.dat"), dir / "other" / "symbolic.dat");
  ASSERT_EQ(lock(path("customers.dat")), QMRT_OK);
  // The database library opens and closes its own descriptors of the file:
  // that must not drop the lock, as closing would drop an fcntl lock.
  close(open(path("customers.dat").c_str(), O_RDWR));

  for (const std::string& name : {path("customers.dat"), path("other/hard.dat"),
           path("other/symbolic.dat"), path("other/../customers.dat")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(in_child([&] { return lock(name); }), QMRT_IN_USE);
  }
  // There is no lock file whose loss would open the door.
  EXPECT_FALSE(fs::exists(path("customers.dat.lock")));
  make_file("customers.dat.lock", "");
  fs::remove(path("customers.dat.lock"));
  EXPECT_EQ(in_child([&] { return lock(path("other/hard.dat")); }), QMRT_IN_USE);

  qmrt_unlock();
  EXPECT_EQ(in_child([&] { return lock(path("other/symbolic.dat")); }), QMRT_OK);
}

TEST_F(LockTest, TheLockGoesWithTheProcessAndItsChildKeepsIt) {
  make_file("customers.dat");
  // A holder killed with -9 leaves nothing behind that refuses the next.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t holder = fork();
  if (holder == 0) {
    char result = static_cast<char>(lock(path("customers.dat"), QMRT_WAIT));
    (void)!write(held[1], &result, 1);
    pause();
    _exit(0);
  }
  char result = 99;
  ASSERT_EQ(read(held[0], &result, 1), 1);
  ASSERT_EQ(result, QMRT_OK);
  close(held[0]);
  close(held[1]);
  EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }), QMRT_IN_USE);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(lock(path("customers.dat")), QMRT_OK);
  // The start check's child holds the same lock (the same open file), also
  // after this process let go of it.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t check = fork();
  if (check == 0) {
    char byte;
    close(go[1]);
    _exit(read(go[0], &byte, 1) == 0 ? 0 : 1);
  }
  close(go[0]);
  qmrt_unlock();
  EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }), QMRT_IN_USE);
  close(go[1]);
  waitpid(check, nullptr, 0);
  EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }), QMRT_OK);
}

TEST_F(LockTest, WaitModeWaitsForTheHolder) {
  make_file("customers.dat");
  ASSERT_EQ(lock(path("customers.dat")), QMRT_OK);
  expect_waits_for_the_holder([&] { return lock(path("customers.dat"), QMRT_WAIT); }, 200);
}

// The lock of one operation: readers share it, a writer holds it alone,
// on any path to the file, and the whole-run lock counts as a writer's.
TEST_F(LockTest, ReadersShareTheFileAndAWriterHoldsItAlone) {
  make_file("customers.dat");
  fs::create_symlink(path("customers.dat"), dir / "symbolic.dat");
  struct Case {
    int held;
    int wanted;
    int expected;
  } cases[] = {
      {QMRT_READING, QMRT_READING, QMRT_OK},
      {QMRT_READING, QMRT_WRITING, QMRT_IN_USE},
      {QMRT_WRITING, QMRT_READING, QMRT_IN_USE},
      {QMRT_WRITING, QMRT_WRITING, QMRT_IN_USE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.wanted));
    ASSERT_EQ(take(path("customers.dat"), c.held), QMRT_OK);
    EXPECT_EQ(in_child([&] { return take(path("symbolic.dat"), c.wanted); }), c.expected);
    EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }),
              QMRT_IN_USE);
    qmrt_unlock();
    EXPECT_EQ(in_child([&] { return take(path("symbolic.dat"), c.wanted); }), QMRT_OK);
  }
  ASSERT_EQ(lock(path("customers.dat")), QMRT_OK);
  EXPECT_EQ(in_child([&] { return take(path("customers.dat"), QMRT_READING); }), QMRT_IN_USE);
  qmrt_unlock();
  EXPECT_EQ(take(path("missing.dat"), QMRT_READING), QMRT_MISSING);
}

// A writer that waits gets the file as soon as the readers let go, and the
// try of a moment gets it when the holder lets go within that moment.
TEST_F(LockTest, AWaitingWriterGetsTheFileWhenTheReaderLetsGo) {
  make_file("customers.dat");
  for (int mode : {QMRT_WAIT, QMRT_TRY}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(take(path("customers.dat"), QMRT_READING), QMRT_OK);
    expect_waits_for_the_holder(
        [&] { return take(path("customers.dat"), QMRT_WRITING, mode); }, 20);
  }
}

// The try of a moment waits in the kernel under a timer of its own, gives up
// when the moment is over, and leaves the program's alarm as it found it.
TEST_F(LockTest, ATryOfAMomentGivesUpAndLeavesTheAlarmAsItWas) {
  make_file("customers.dat");
  int held = open(path("customers.dat").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct sigaction mine = {}, before = {}, after = {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &mine, &before), 0);
  EXPECT_EQ(take(path("customers.dat"), QMRT_WRITING, QMRT_TRY), QMRT_IN_USE);
  ASSERT_EQ(sigaction(SIGALRM, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
  struct itimerval timer = {};
  ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
  EXPECT_EQ(timer.it_value.tv_sec, 0);
  EXPECT_EQ(timer.it_value.tv_usec, 0);
  close(held);
  EXPECT_EQ(take(path("customers.dat"), QMRT_WRITING, QMRT_TRY), QMRT_OK);
  qmrt_unlock();
}

// A file kept open is used again only while nothing wrote it: another
// program's operation (a line more in the journal), a journal written anew,
// a data file replaced or written by another tool all say "open it anew".
TEST_F(LockTest, AKeptFileIsTheSameOnlyWhileNothingWroteIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int same;
  } cases[] = {
      {"nothing", [] {}, QMRT_OK},
      {"a journal line", [&] { make_file("customers.dat.journal", "QMJOURNAL 1 2 1\nA 4142\n"); }, 1},
      // the file as long as before: the line went into the room made ahead
      {"a journal line in its room",
       [&] {
         int fd = open(path("customers.dat.journal").c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "A 4142\n", 7, 16), 7);
         close(fd);
       },
       1},
      {"a journal written anew",
       [&] {
         make_file("other.journal", "QMJOURNAL 1 2 1\n");
         rename(path("other.journal").c_str(), path("customers.dat.journal").c_str());
       },
       1},
      {"a data file put back",
       [&] {
         make_file("copy.dat", "data");
         rename(path("copy.dat").c_str(), path("customers.dat").c_str());
       },
       1},
      {"a data file written in place", [&] { make_file("customers.dat", "DATA"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_file("customers.dat");
    const std::string journal = path("customers.dat.journal");
    unlink(journal.c_str());
    ASSERT_EQ(qmrt_journal_open(journal.c_str(), 2, 1), 0);
    ASSERT_EQ(take(path("customers.dat"), QMRT_WRITING), QMRT_OK);
    ASSERT_EQ(qmrt_state_keep(journal.c_str()), QMRT_OK);
    qmrt_unlock();
    // later than the file system clock's tick, as any other writer is
    struct timespec tick = {0, 20000000};
    nanosleep(&tick, nullptr);
    c.change();
    ASSERT_EQ(take(path("customers.dat"), QMRT_WRITING), QMRT_OK);
    EXPECT_EQ(qmrt_state_same(journal.c_str()), c.same);
    qmrt_unlock();
    qmrt_journal_close();
  }
}

TEST_F(LockTest, AMissingFileIsCreatedUnderTheDirectorysLock) {
  EXPECT_EQ(lock(path("customers.dat")), QMRT_MISSING);
  ASSERT_EQ(create_begin(path("customers.dat")), QMRT_OK);
  // While it is made, no other program locks or creates it, nor any other
  // file of the directory (which waits only as long as a creation takes).
  make_file("orders.dat");
  EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }), QMRT_IN_USE);
  EXPECT_EQ(in_child([&] { return create_begin(path("customers.dat")); }), QMRT_IN_USE);
  EXPECT_EQ(in_child([&] { return lock(path("orders.dat")); }), QMRT_IN_USE);

  make_file("customers.dat");
  ASSERT_EQ(lock(path("customers.dat")), QMRT_OK);
  EXPECT_EQ(in_child([&] { return lock(path("customers.dat")); }), QMRT_IN_USE);
  EXPECT_EQ(in_child([&] { return lock(path("orders.dat")); }), QMRT_OK);
  EXPECT_EQ(in_child([&] { return create_begin(path("customers.dat")); }), QMRT_EXISTS);
}

TEST_F(LockTest, AFileThatCouldNotBeMadeWholeIsRemoved) {
  Field name(path("customers.dat"));
  EXPECT_EQ(qmrt_create_undo(name.data(), name.size()), QMRT_FAILED);  // not being made
  ASSERT_EQ(create_begin(path("customers.dat")), QMRT_OK);
  make_file("customers.dat");
  EXPECT_EQ(qmrt_create_undo(name.data(), name.size()), QMRT_OK);
  EXPECT_FALSE(fs::exists(path("customers.dat")));
  // The directory is free again, and nothing is left to undo.
  EXPECT_EQ(in_child([&] { return create_begin(path("customers.dat")); }), QMRT_OK);
  make_file("customers.dat");
  EXPECT_EQ(qmrt_create_undo(name.data(), name.size()), QMRT_FAILED);
  EXPECT_TRUE(fs::exists(path("customers.dat")));
}

TEST_F(LockTest, AFileMadeByAnotherWhileWaitingIsReported) {
  int begun[2];
  ASSERT_EQ(pipe(begun), 0);
  pid_t creator = fork();
  if (creator == 0) {
    char result = static_cast<char>(create_begin(path("customers.dat"), QMRT_WAIT));
    (void)!write(begun[1], &result, 1);
    usleep(100000);  // time for the other to wait (it passes without, untried)
    make_file("customers.dat");
    _exit(lock(path("customers.dat")) == QMRT_OK ? 0 : 1);
  }
  char result = 99;
  ASSERT_EQ(read(begun[0], &result, 1), 1);
  ASSERT_EQ(result, QMRT_OK);
  close(begun[0]);
  close(begun[1]);
  EXPECT_EQ(create_begin(path("customers.dat"), QMRT_WAIT), QMRT_EXISTS);
  int status = 0;
  waitpid(creator, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LockTest, ErrorsAreReportedWithTheirText) {
  EXPECT_EQ(lock(path("no-such-directory/customers.dat")), QMRT_MISSING);
  EXPECT_EQ(lock(""), QMRT_FAILED);
  EXPECT_EQ(create_begin(path("no-such-directory/customers.dat")), QMRT_FAILED);
  EXPECT_EQ(error_text(), "No such file or directory" + std::string(80 - 25, ' '));
  char tiny[4];
  EXPECT_EQ(qmrt_error_text(tiny, sizeof tiny), 4);
  EXPECT_EQ(std::string(tiny, 4), "No s");
}

TEST_F(LockTest, TheDirectoryOfAFileIsItsWholeAbsolutePath) {
  // Deep enough for a path far over a screen line.
  fs::path deep = dir;
  for (int i = 0; i < 12; i++) deep /= "a-directory-with-a-long-name";
  fs::create_directories(deep);
  std::string expected = fs::canonical(deep).string();
  ASSERT_GT(expected.size(), 300u);
  char buffer[1000];
  Field name((deep / "customers.dat").string());
  ASSERT_EQ(qmrt_directory(name.data(), name.size(), buffer, sizeof buffer), int(expected.size()));
  EXPECT_EQ(std::string(buffer, sizeof buffer), expected + std::string(sizeof buffer - expected.size(), ' '));
  EXPECT_EQ(qmrt_directory(name.data(), name.size(), buffer, 100), QMRT_FAILED);

  fs::current_path(deep);
  Field relative("customers.dat");
  EXPECT_EQ(qmrt_directory(relative.data(), relative.size(), buffer, sizeof buffer), int(expected.size()));
  EXPECT_EQ(std::string(buffer, expected.size()), expected);
  fs::current_path("/");
}

TEST(Signals, TerminationIsHeldBackUntilTheEndOfTheSection) {
  static volatile sig_atomic_t arrived;
  arrived = 0;
  struct sigaction note = {}, before = {};
  note.sa_handler = [](int) { arrived = arrived + 1; };
  sigaction(SIGTERM, &note, &before);

  ASSERT_EQ(qmrt_hold_signals(), QMRT_OK);
  ASSERT_EQ(qmrt_hold_signals(), QMRT_OK);  // held twice: still one section
  kill(getpid(), SIGTERM);
  kill(getpid(), SIGTERM);
  EXPECT_EQ(arrived, 0);
  ASSERT_EQ(qmrt_release_signals(), QMRT_OK);
  EXPECT_EQ(arrived, 1);
  // Out of the section a signal arrives at once.
  kill(getpid(), SIGTERM);
  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(qmrt_release_signals(), QMRT_OK);

  sigaction(SIGTERM, &before, nullptr);
}

using CheckTest = Scratch;

TEST_F(CheckTest, TheChildsVerdictOrItsSignalComesBack) {
  Field name(path("customers.dat"));
  struct Case {
    std::function<void()> child;
    int result;
    int verdict;
  } cases[] = {
      {[] { qmrt_check_end(12); }, QMRT_OK, 12},
      {[] { qmrt_check_end(0); }, QMRT_OK, 0},
      {[] { raise(SIGSEGV); }, QMRT_KILLED, -1},
      // the COBOL runtime's own end of a crash: exit with the signal's
      // number, which must not pass for a verdict
      {[] { _exit(SIGSEGV); }, QMRT_KILLED, -1},
  };
  for (const Case& c : cases) {
    int verdict = -1;
    int result = qmrt_check_start(name.data(), name.size(), &verdict);
    if (result == QMRT_CHILD) {
      signal(SIGSEGV, SIG_DFL);
      c.child();
      _exit(99);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(verdict, c.verdict);
  }
}

TEST_F(CheckTest, TheChildsAlarmGrowsWithTheFile) {
  Field name(path("customers.dat"));
  // The child reports the alarm it found set, in seconds.
  for (off_t size : {off_t{0}, off_t{4} << 20, (off_t{40} << 20) + 1}) {
    SCOPED_TRACE(size);
    make_file("customers.dat", "");
    ASSERT_EQ(truncate(path("customers.dat").c_str(), size), 0);
    int verdict = -1;
    if (qmrt_check_start(name.data(), name.size(), &verdict) == QMRT_CHILD)
      qmrt_check_end(static_cast<int>(alarm(0)));
    EXPECT_EQ(verdict, 5 + size / (4 << 20));
  }
}

// Standard error or output moved onto another file for one test.
class Redirect {
 public:
  Redirect(int fd, int target) : fd_(fd), saved_(dup(fd)) { dup2(target, fd); }
  ~Redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_, saved_;
};

using LogTest = Scratch;

TEST_F(LogTest, TheLogTakesStandardErrorAndGoesWhenUnused) {
  Field name(path("customers.dat.log"));
  {
    Redirect keep(STDERR_FILENO, STDERR_FILENO);
    ASSERT_EQ(qmrt_log_open(name.data(), name.size()), QMRT_OK);
    EXPECT_EQ(qmrt_log_used(), QMRT_OK);
    EXPECT_EQ(qmrt_log_mark(), QMRT_OK);
    EXPECT_EQ(qmrt_log_grown(), QMRT_OK);
    EXPECT_EQ(qmrt_log_close(), QMRT_OK);
  }
  EXPECT_FALSE(fs::exists(path("customers.dat.log")));
  {
    Redirect keep(STDERR_FILENO, STDERR_FILENO);
    ASSERT_EQ(qmrt_log_open(name.data(), name.size()), QMRT_OK);
    EXPECT_EQ(qmrt_log_mark(), QMRT_OK);
    ASSERT_EQ(write(STDERR_FILENO, "BDB0137 write\n", 14), 14);
    EXPECT_EQ(qmrt_log_grown(), QMRT_GROWN);
    EXPECT_EQ(qmrt_log_mark(), QMRT_OK);
    EXPECT_EQ(qmrt_log_grown(), QMRT_OK);
    EXPECT_EQ(qmrt_log_close(), QMRT_OK);
  }
  EXPECT_EQ(fs::file_size(path("customers.dat.log")), 14u);
  EXPECT_EQ(fs::status(path("customers.dat.log")).permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);

  Field nowhere(path("gone/customers.dat.log"));
  EXPECT_EQ(qmrt_log_open(nowhere.data(), nowhere.size()), QMRT_FAILED);
  EXPECT_EQ(error_text().substr(0, 25), "No such file or directory");
}

// Output of qmrt_out_line and qmrt_out_close into the file descriptor
// target; returns the close's result.
int write_lines(int target, const std::vector<std::string>& lines, int* line_failures = nullptr) {
  struct sigaction before;
  sigaction(SIGPIPE, nullptr, &before);
  Redirect out(STDOUT_FILENO, target);
  int failures = 0;
  qmrt_out_open();
  for (const std::string& line : lines)
    if (qmrt_out_line(line.data(), static_cast<int>(line.size())) != QMRT_OK) failures++;
  int result = qmrt_out_close();
  sigaction(SIGPIPE, &before, nullptr);
  if (line_failures) *line_failures = failures;
  return result;
}

using OutputTest = Scratch;

TEST_F(OutputTest, LinesArriveWholeWithoutTrailingBlanks) {
  int file = open(path("out.csv").c_str(), O_WRONLY | O_CREAT, 0600);
  std::string wide(100000, 'x');
  EXPECT_EQ(write_lines(file, {"KEY,NAME   ", "", "01001,\"A  \"", wide + "  ", "last"}), QMRT_OK);
  close(file);
  std::string expected = "KEY,NAME\n\n01001,\"A  \"\n" + wide + "\nlast\n";
  FILE* in = fopen(path("out.csv").c_str(), "r");
  std::string got(expected.size() + 10, '\0');
  got.resize(fread(got.data(), 1, got.size(), in));
  fclose(in);
  EXPECT_EQ(got, expected);
}

TEST_F(OutputTest, EveryFailureIsReportedTheLastWriteIncluded) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // One short line stays in the buffer until the close, which must fail.
  EXPECT_EQ(write_lines(full, {"KEY,NAME"}), QMRT_FAILED);
  EXPECT_EQ(error_text().substr(0, 23), "No space left on device");
  // A long output fails on the way, and stays failed.
  int line_failures = 0;
  EXPECT_EQ(write_lines(full, std::vector<std::string>(20000, "01001,Name"), &line_failures), QMRT_FAILED);
  EXPECT_GT(line_failures, 0);
  close(full);

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  close(channel[0]);
  EXPECT_EQ(write_lines(channel[1], {"KEY,NAME"}), QMRT_FAILED);  // and no SIGPIPE
  EXPECT_EQ(error_text().substr(0, 11), "Broken pipe");
  close(channel[1]);
}

// A small tmpfs mounted on dir/small for the test (root only).
class SmallDisk : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    fs::create_directory(dir / "small");
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(path("small").c_str(), MNT_DETACH);
    Scratch::TearDown();
  }
  // Fills the disk until less than left bytes are free.
  void fill(off_t left) {
    int filler = open(path("small/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::string block(4096, 'f');
    Field name(path("small/customers.dat"));
    while (qmrt_room(name.data(), name.size(), static_cast<int>(left)) == QMRT_OK)
      ASSERT_EQ(write(filler, block.data(), block.size()), 4096);
    close(filler);
  }
  bool mounted = false;
};

TEST_F(SmallDisk, RoomIsMeasuredInTheFilesDirectory) {
  Field name(path("small/customers.dat"));  // need not exist
  EXPECT_EQ(qmrt_room(name.data(), name.size(), 1 << 20), QMRT_OK);
  EXPECT_EQ(qmrt_room(name.data(), name.size(), 3 << 20), QMRT_SHORT);
  fill(1 << 20);
  EXPECT_EQ(qmrt_room(name.data(), name.size(), 1 << 20), QMRT_SHORT);
  EXPECT_EQ(qmrt_room(name.data(), name.size(), 1), QMRT_OK);
  Field nowhere(path("gone/customers.dat"));
  EXPECT_EQ(qmrt_room(nowhere.data(), nowhere.size(), 1), QMRT_FAILED);
}

TEST_F(SmallDisk, OutputThatDoesNotFitFails) {
  fill(64 << 10);
  int file = open(path("small/out.csv").c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_EQ(write_lines(file, std::vector<std::string>(10000, "01001,Name of a customer")), QMRT_FAILED);
  EXPECT_EQ(error_text().substr(0, 23), "No space left on device");
  close(file);
}

}  // namespace
