/*
 * Checks the line reader and writer both on texts in memory and on real files opened on numbered
 * channels. One table of byte cases drives the reading tests, first from memory and then shifted
 * across block boundaries of a file. The writing tests compare the bytes on disk before and after
 * the close, because a regular file takes its new content at a successful close. Refusals go
 * through a helper that hands back the thrown error, so that message, file and line can be
 * checked. Tests that set the process-wide interrupt_signal must put it back to 0, or later reads
 * and writes would stop.
 */
#include "text/line_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "text/fatal_error.h"
#include "text/interrupt.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string; the finished name is
    // then read back from pattern. A constructor cannot use the ASSERT macros, which return from
    // the function, hence the abort.
    std::string pattern = (fs::temp_directory_path() / "qm-lines-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overloads report into ignored instead of throwing, since an exception leaving
    // a destructor would end the whole test program. The owner's rights come back first, because
    // removing entries needs write permission on the directory.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // The name may contain slashes to reach below the directory. An absolute name would replace the
  // directory altogether, as it does with the path operator used here.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const std::string& path, const std::string& bytes) {
  // Opening truncates what was there, and the stream closes on return, so the bytes are in the
  // file before the caller opens it.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string file_bytes(const std::string& path) {
  // Binary mode keeps CR LF as two bytes. A file that cannot be opened gives an empty string, just
  // as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every line of the file, read while at_end says something is left.
Lines read_all(InputLineFile& file) {
  Lines lines;
  while (!file.at_end()) lines.push_back(file.read_line());
  return lines;
}

// The FatalError that f throws; a failed expectation when it throws none.
FatalError failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& error) {
    return error;
  }
  // ADD_FAILURE records the failure and goes on, which a function with a return value needs; the
  // placeholder error then reaches the caller's own checks.
  ADD_FAILURE() << "no FatalError";
  return FatalError("no error");
}

// Lines of 'x' and CR LF, n bytes in all (n >= 2), none longer than 1000.
std::string filler(size_t n, Lines* lines) {
  std::string bytes;
  while (n > 0) {
    // A line takes at most 1002 bytes, 1000 of text and two for its end.
    const size_t length = std::min<size_t>(n, 1002) - 2;
    // A single byte left over could not hold a line end. For n = 1003 a full line would leave 1,
    // so 999 letters are taken instead, and the remaining 2 bytes become an empty line.
    const size_t take = (n - (length + 2) == 1) ? length - 1 : length;  // never leave 1 byte
    bytes += std::string(take, 'x') + "\r\n";
    lines->push_back(std::string(take, 'x'));
    n -= take + 2;
  }
  return bytes;
}

// The bytes of a file and the lines that reading them must give; the number of lines is also the
// expected final line number.
struct ByteCase {
  const char* title;
  std::string bytes;
  Lines lines;
};

const std::vector<ByteCase>& byte_cases() {
  using namespace std::string_literals;
  // The s suffix keeps embedded NULs, which would end a plain literal. Literals such as "\x1a" "B"
  // are split because a hex escape would otherwise swallow the B as another digit. In "A\r\r\n"
  // the first CR ends "A", and the second, with its LF, ends an empty line. A lone LF makes the
  // next CR ordinary, but an LF used up by a line end does not.
  static const std::vector<ByteCase> cases = {
      {"CR LF ends a line", "A\r\n", {"A"}},
      {"an extra line end is an empty last line", "A\r\n\r\n", {"A", ""}},
      {"a last line needs no line end", "AB", {"AB"}},
      {"CR CR LF", "A\r\r\n", {"A", ""}},
      {"a lone CR ends a line", "A\rB", {"A", "B"}},
      {"a CR at the very end", "A\r", {"A"}},
      {"a lone LF is an ordinary byte", "A\nB\r\n", {"A\nB"}},
      {"LF-ended lines read as one line", "A\nB\n", {"A\nB\n"}},
      {"a CR right after a lone LF is ordinary", "A\n\rB\r\n", {"A\n\rB"}},
      {"the CR after that one ends the line", "A\n\r\rB", {"A\n\r", "B"}},
      {"an LF after an ordinary CR is ordinary", "\n\r\n\rX\r\n", {"\n\r\n\rX"}},
      {"an LF after a line end begins the next line", "A\r\n\nB", {"A", "\nB"}},
      {"a CR after the used-up LF ends an empty line", "A\r\n\rB", {"A", "", "B"}},
      {"an empty first line", "\r\nA", {"", "A"}},
      {"Ctrl-Z ends the data", "A\x1a" "B\r\n", {"A"}},
      {"Ctrl-Z after the last line end", "A\r\n\x1a\r\nB", {"A"}},
      {"Ctrl-Z right after a CR", "A\r\x1a\n", {"A"}},
      {"Ctrl-Z first", "\x1a" "A", {}},
      {"an empty file", "", {}},
      {"NUL bytes are dropped", "A\0B\r\n\0\0"s, {"AB", ""}},
      {"a NUL between LF and CR: the CR ends the line", "A\n\0\rB"s, {"A\n", "B"}},
      {"a NUL between CR and LF leaves the LF for the next line", "A\r\0\nB"s, {"A", "\nB"}},
      {"other bytes stay as read", "\t \x7f\xff\x01\r\n", {"\t \x7f\xff\x01"}},
  };
  return cases;
}

TEST(LineFileRead, ByteRulesInMemory) {
  for (const ByteCase& c : byte_cases()) {
    SCOPED_TRACE(c.title);
    auto file = InputLineFile::from_text(c.bytes);
    EXPECT_EQ(read_all(*file), c.lines);
    // The line number counts the lines handed out, so it stays 0 for an empty file.
    EXPECT_EQ(file->line_number(), static_cast<long>(c.lines.size()));
  }
}

// The same rules when the interesting bytes straddle the end of a buffer fill.
TEST(LineFileRead, ByteRulesAcrossBufferEnds) {
  TempDir dir;
  const std::string path = dir / "lines.txt";
  for (const ByteCase& c : byte_cases()) {
    for (size_t boundary : {size_t{64 * 1024}, size_t{256 * 1024}}) {
      // Moves the case's start 1 to 4 bytes before the boundary. With "A\r\n" and 2 bytes before
      // it, the CR is the last byte of one block and the LF the first of the next, so the reader
      // must remember the CR across the two.
      for (size_t before = 1; before <= 4; ++before) {
        SCOPED_TRACE(std::string(c.title) + ", boundary " + std::to_string(boundary) + " - " +
                     std::to_string(before));
        Lines expected;
        std::string bytes = filler(boundary - before, &expected) + c.bytes;
        // The filler ends with CR LF, so the case begins on a fresh line and its lines simply
        // follow the filler's.
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        write_file(path, bytes);
        LineFiles files;
        files.open_input(path, 1);
        EXPECT_EQ(read_all(files.input(1)), expected);
      }
    }
  }
}

TEST(LineFileRead, AtEndTiming) {
  auto file = InputLineFile::from_text("A\r\n\r\n");
  EXPECT_FALSE(file->at_end());
  EXPECT_EQ(file->read_line(), "A");
  EXPECT_FALSE(file->at_end());  // the empty last line is still to come
  EXPECT_EQ(file->read_line(), "");
  EXPECT_TRUE(file->at_end());
  EXPECT_TRUE(file->at_end());  // and stays so

  // A file without bytes has no lines at all, rather than one empty line.
  auto empty = InputLineFile::from_text("");
  EXPECT_TRUE(empty->at_end());
}

TEST(LineFileRead, PastTheEndIsAFatalError) {
  auto file = InputLineFile::from_text("A\r\nB", "CUST.TPL");
  file->read_line();
  file->read_line();
  FatalError error = failure_of([&] { file->read_line(); });
  EXPECT_STREQ(error.message(), kInputPastEnd);
  EXPECT_EQ(error.kind(), Failure::InputPastEnd);
  EXPECT_EQ(error.file(), "CUST.TPL");
  // The failed read is not counted: the error carries the number of the last line that was read.
  EXPECT_EQ(error.line(), 2);

  // Ctrl-Z counts as the end even though a byte follows it.
  auto stopped = InputLineFile::from_text("A\x1a" "B");
  stopped->read_line();
  EXPECT_STREQ(failure_of([&] { stopped->read_line(); }).message(), kInputPastEnd);
}

TEST(LineFileRead, LongestLine) {
  TempDir dir;
  // The longest line allowed; the cases below lie exactly on this limit or go past it.
  const std::string longest(kMaxTextLength, 'L');
  struct Case {
    const char* title;
    std::string bytes;
    bool fails;
  };
  // In the case with the ordinary CR, 32766 letters plus the LF and the CR after it make 32768
  // bytes, one too many; the second CR is what ends the line. Dropped NULs are not counted, so
  // five of them after a full line do no harm.
  const std::vector<Case> cases = {
      {"32767 bytes", "A\r\n" + longest + "\r\nB\r\n", false},
      {"32767 bytes without a line end", "A\r\n" + longest, false},
      {"dropped NULs do not count", "A\r\n" + longest + std::string(5, '\0') + "\r\nB\r\n", false},
      {"32768 bytes", "A\r\n" + longest + "L\r\nB\r\n", true},
      {"ordinary CR makes it too long", "A\r\n" + longest.substr(1) + "\n\r\r\nB\r\n", true},
      {"LF-ended lines of a large file", "A\r\n" + std::string(300000, 'x') + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_file(dir / "long.txt", c.bytes);
    LineFiles files;
    files.open_input(dir / "long.txt", 3);
    auto memory = InputLineFile::from_text(c.bytes, "long.txt");
    // The file on a channel and the text in memory must agree on both the limit and the report.
    for (InputLineFile* file : {&files.input(3), memory.get()}) {
      EXPECT_EQ(file->read_line(), "A");
      if (c.fails) {
        FatalError error = failure_of([&] { file->read_line(); });
        EXPECT_STREQ(error.message(), kIllegalFunctionCall);
        EXPECT_EQ(error.kind(), Failure::LineTooLong);
        EXPECT_EQ(error.line(), 2);
      } else {
        EXPECT_EQ(file->read_line(), longest);
      }
    }
  }
}

TEST(LineFileRead, ReusesTheCallersText) {
  auto file = InputLineFile::from_text(std::string(5000, 'a') + "\r\nb\r\n");
  Text line;
  file->read_line(line);
  // The 5000-byte line has made the storage large. Reading a short line into the same Text must
  // keep that storage, which the equal pointers below show.
  const char* storage = line.data();
  file->read_line(line);
  EXPECT_EQ(line, "b");
  EXPECT_EQ(line.data(), storage);
}

TEST(LineFileRead, InterruptionEndsTheRead) {
  auto file = InputLineFile::from_text("A\r\n");
  // Setting the variable directly stands in for a signal that arrived before the read.
  interrupt_signal = SIGINT;
  bool interrupted = false;
  try {
    file->read_line();
  } catch (const RunInterrupted& stop) {
    interrupted = stop.signal == SIGINT;
  }
  // This must come before the next read, which would otherwise be stopped as well.
  interrupt_signal = 0;
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(file->read_line(), "A");  // nothing was read away
}

TEST(LineFileWrite, WritesBytesUnchangedWithCrLf) {
  using namespace std::string_literals;
  // Ctrl-Z, NUL, CR and LF mean something to the reader but are plain bytes to the writer. The
  // last line is longer than the 32767 bytes a read allows, so the limit does not hold for
  // writing.
  const Lines lines = {"", "A", "\x1a", "x\0y"s, "\r", "\n", "\t\xff", std::string(40000, 'w')};
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";

  std::string sink;
  auto memory = OutputLineFile::to_text(&sink);
  for (const std::string& line : lines) memory->put_line(line);
  memory->close();
  EXPECT_EQ(sink, expected);

  // The same lines once more through a channel, to show that file and memory receive identical
  // bytes.
  TempDir dir;
  LineFiles files;
  files.open_output(dir / "OUT.CBL", 2);
  for (const std::string& line : lines) files.put_line(2, line);
  files.close_file(2);
  EXPECT_EQ(file_bytes(dir / "OUT.CBL"), expected);
}

TEST(LineFileWrite, ManyLinesAndOneHugeLineSurviveTheBuffer) {
  TempDir dir;
  std::string expected;
  LineFiles files;
  files.open_output(dir / "big.cbl", 2);
  for (int i = 0; i < 60000; ++i) {
    const std::string line = "           MOVE " + std::to_string(i) + " TO FIELD.";
    files.put_line(2, line);
    expected += line + "\r\n";
    // The 600 KiB line comes in the middle of the run, so short lines waiting before it and those
    // put after it must keep their order around it.
    if (i == 30000) {
      const std::string huge(600 * 1024, 'h');
      files.put_line(2, huge);
      expected += huge + "\r\n";
    }
  }
  // 60000 short lines and the huge one. The count is taken before the close, while the channel is
  // still open.
  EXPECT_EQ(files.output(2).line_number(), 60001);
  files.close_all();
  EXPECT_EQ(file_bytes(dir / "big.cbl"), expected);
}

TEST(LineFileWrite, ExistingOutputIsReplacedAtTheClose) {
  TempDir dir;
  write_file(dir / "OLD.CBL", "old content\r\n");
  LineFiles files;
  files.open_output(dir / "OLD.CBL", 2);
  EXPECT_EQ(file_bytes(dir / "OLD.CBL"), "old content\r\n");
  // No line was put, so the close replaces the old content with an empty file.
  files.close_all();
  EXPECT_EQ(file_bytes(dir / "OLD.CBL"), "");
}

TEST(LineFileWrite, NewFileTakesTheUmask) {
  TempDir dir;
  // The mask belongs to the whole process, so it is put back once the file has been made and
  // closed.
  const mode_t old_mask = ::umask(027);
  {
    LineFiles files;
    files.open_output(dir / "NEW.CBL", 2);
    files.close_all();
  }
  ::umask(old_mask);
  struct stat info;
  ASSERT_EQ(::stat((dir / "NEW.CBL").c_str(), &info), 0);
  // A new file asks for 0666, and the mask 027 takes away the group's write bit and all bits for
  // others, which leaves 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(LineFileWrite, DiskFullIsReportedAtCloseAndAtPut) {
  LineFiles files;
  // Every write to this device fails for lack of space. The short line stays in the buffer, so its
  // put succeeds and the failure shows at the close.
  files.open_output("/dev/full", 2);
  files.put_line(2, "A");
  FatalError error = failure_of([&] { files.close_file(2); });
  EXPECT_STREQ(error.message(), kDiskFull);
  EXPECT_EQ(error.file(), "/dev/full");
  EXPECT_EQ(error.line(), 1);
  EXPECT_FALSE(files.is_open(2));  // closed all the same

  files.open_output("/dev/full", 2);
  files.put_line(2, "A");
  // One MiB does not fit in the buffer, so this time the put itself has to write and fails.
  EXPECT_STREQ(failure_of([&] { files.put_line(2, std::string(1 << 20, 'x')); }).message(),
               kDiskFull);
  // The failure sticks: later lines and the close report it again.
  EXPECT_STREQ(failure_of([&] { files.put_line(2, "B"); }).message(), kDiskFull);
  // The close reports the failure again.
  EXPECT_STREQ(failure_of([&] { files.close_file(2); }).message(), kDiskFull);
}

TEST(LineFileWrite, CloseAllClosesEveryChannelAndReportsTheFirstFailure) {
  TempDir dir;
  LineFiles files;
  files.open_output("/dev/full", 2);
  files.open_output(dir / "OUT.CBL", 7);
  files.open_input_text("T\r\n", "CUST.TPL", 3);
  // Channel 2 fails when it is closed, yet channel 7 must still get its line into its file; the
  // error is thrown after the remaining channels have been closed.
  files.put_line(2, "lost");
  files.put_line(7, "kept");
  EXPECT_STREQ(failure_of([&] { files.close_all(); }).message(), kDiskFull);
  for (int channel : {2, 3, 7}) EXPECT_FALSE(files.is_open(channel));
  EXPECT_EQ(file_bytes(dir / "OUT.CBL"), "kept\r\n");

  // abandon_all says nothing and leaves the file as it was; a device keeps
  // what was written to it.
  files.open_output(dir / "OUT.CBL", 2);
  // This line is given up with its channel, so the file keeps "kept" from the close before.
  files.put_line(2, "again");
  files.open_output("/dev/null", 3);
  files.put_line(3, "gone");
  files.abandon_all();
  EXPECT_EQ(file_bytes(dir / "OUT.CBL"), "kept\r\n");
  EXPECT_FALSE(files.is_open(2) || files.is_open(3));
}

// The names in a directory, sorted.
Lines directory_names(const fs::path& directory) {
  Lines names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives the entries in no fixed order, so they are sorted before comparison.
  std::sort(names.begin(), names.end());
  return names;
}

// How a replacing output ends: closed, abandoned, dropped with the channel
// table, or stopped by a signal at its close.
TEST(LineFileReplace, TheOldFileStaysUntilASuccessfulClose) {
  // Destroy has no branch of its own below: the channel table simply goes out of scope with the
  // output still open.
  enum class End { Close, Abandon, Destroy, Signal };
  for (End end : {End::Close, End::Abandon, End::Destroy, End::Signal}) {
    SCOPED_TRACE(static_cast<int>(end));
    TempDir dir;
    write_file(dir / "OUT.CBL", "old\r\n");
    {
      LineFiles files;
      files.open_output(dir / "OUT.CBL", kOutputChannel);
      // A line of this size forces bytes out to disk before the close, so the next checks show
      // that they went to the temporary file and not to the old one.
      files.put_line(kOutputChannel, std::string(300 * 1024, 'n'));  // past the buffer
      files.put_line(kOutputChannel, "new");
      EXPECT_EQ(file_bytes(dir / "OUT.CBL"), "old\r\n");
      EXPECT_EQ(directory_names(dir.path()).size(), 2u);  // the temporary file beside it
      if (end == End::Close) files.close_all();
      if (end == End::Abandon) files.abandon_all();
      if (end == End::Signal) {
        // The signal is already pending when the close begins, so the close throws instead of
        // putting the new file in place.
        interrupt_signal = SIGTERM;
        EXPECT_THROW(files.close_file(kOutputChannel), RunInterrupted);
        interrupt_signal = 0;
      }
    }
    EXPECT_EQ(file_bytes(dir / "OUT.CBL"),
              end == End::Close ? std::string(300 * 1024, 'n') + "\r\nnew\r\n" : "old\r\n");
    // However the output ended, the temporary file is gone and one name is left.
    EXPECT_EQ(directory_names(dir.path()), Lines{"OUT.CBL"});
  }
}

TEST(LineFileReplace, ALinkStaysAndItsTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_file(dir / "real/PROG.CBL", "old\r\n");
  // A relative link target is resolved from the directory of the link, so chain.CBL leads through
  // link.CBL to real/PROG.CBL.
  fs::create_symlink("real/PROG.CBL", dir / "link.CBL");
  fs::create_symlink("link.CBL", dir / "chain.CBL");
  // The target does not exist yet; writing through the link must create it and not replace the
  // link.
  fs::create_symlink("real/NEW.CBL", dir / "dangling.CBL");
  LineFiles files;
  files.open_output(dir / "chain.CBL", 2);
  files.put_line(2, "through the chain");
  files.open_output(dir / "dangling.CBL", 4);
  files.put_line(4, "made");
  // The target reached by another name is the same output.
  EXPECT_STREQ(failure_of([&] { files.open_output(dir / "real/NEW.CBL", 5); }).message(),
               kFileAlreadyOpen);
  files.close_all();
  for (const char* link : {"link.CBL", "chain.CBL", "dangling.CBL"}) {
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_EQ(file_bytes(dir / "real/PROG.CBL"), "through the chain\r\n");
  EXPECT_EQ(file_bytes(dir / "real/NEW.CBL"), "made\r\n");
  // No temporary file is left beside the targets either.
  EXPECT_EQ(directory_names(dir / "real"), (Lines{"NEW.CBL", "PROG.CBL"}));
}

TEST(LineFileReplace, ThePermissionBitsStay) {
  // A file with mode 0444 may still be replaced, because putting a new file under its name needs
  // write permission on the directory, not on the file. The new file must then take over the old
  // bits.
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    write_file(dir / "OUT.CBL", "old\r\n");
    ASSERT_EQ(::chmod((dir / "OUT.CBL").c_str(), mode), 0);
    LineFiles files;
    files.open_output(dir / "OUT.CBL", 2);
    files.close_all();
    struct stat info;
    ASSERT_EQ(::stat((dir / "OUT.CBL").c_str(), &info), 0);
    // The wider mask 07777 also covers the set-id and sticky bits, so a stray one would show.
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

TEST(LineFileReplace, DevicesAndFifosAreWrittenDirectly) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A reader, so that the opening for writing does not wait.
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A link to a device must lead to the device itself being written, with no temporary file made
  // beside the link.
  fs::create_symlink("/dev/null", dir / "null.CBL");
  LineFiles files;
  files.open_output(dir / "fifo", 2);
  files.open_output(dir / "null.CBL", 3);
  files.put_line(2, "through");
  files.put_line(3, "gone");
  files.close_all();
  // The zeroed array ends the text read into it: "through" and CR LF make 9 of its 16 bytes.
  char bytes[16] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 9);
  EXPECT_EQ(std::string(bytes), "through\r\n");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  // Replacing by name would have turned the device into a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir / "null.CBL"));
  EXPECT_EQ(directory_names(dir.path()), (Lines{"fifo", "null.CBL"}));
}

// A reader that holds a FIFO open without reading: a signal ends the write,
// and dropping the files afterwards does not wait on the pipe again.
TEST(LineFileReplace, ASignalEndsAWriteToAStalledPipe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Holds the handler in force before the test, because install_interrupt_handlers changes it for
  // the whole process.
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  install_interrupt_handlers();
  // Taken here because pthread_self inside the lambda would name the signalling thread. The signal
  // has to reach the thread that waits in the write, or that write would not be interrupted.
  const pthread_t writer = ::pthread_self();
  std::thread signaller([writer] {
    // The delay gives the writer time to fill the pipe and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(writer, SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  int stopped_by = 0;
  {
    LineFiles files;
    files.open_output(dir / "fifo", kOutputChannel);
    const std::string line(1000, 'x');
    try {
      // Far more than a pipe holds; the signal comes while the write waits.
      for (int i = 0; i < 100000; ++i) files.put_line(kOutputChannel, line);
    } catch (const RunInterrupted& stop) {
      stopped_by = stop.signal;
    }
    // Both this call and the destruction at the end of the block fall inside the measured time, so
    // a second wait on the full pipe would show.
    files.abandon_all();
  }
  const auto taken = std::chrono::steady_clock::now() - start;
  // The join comes before the old handler is restored; a signal sent later would meet that
  // handler, whose default action ends the process.
  signaller.join();
  interrupt_signal = 0;
  ::sigaction(SIGTERM, &before, nullptr);
  ::close(reader);
  EXPECT_EQ(stopped_by, SIGTERM);
  EXPECT_LT(taken, std::chrono::seconds(20));
}

// A template's lines with Unix line ends are noted when asked for.
TEST(LineFileRead, LineFeedsAreNotedWhenWatched) {
  for (bool watched : {false, true}) {
    auto file = InputLineFile::from_text("A\r\nB\r\nC\nD\nE\r\n");
    if (watched) file->watch_line_feeds();
    read_all(*file);
    EXPECT_EQ(file->first_line_feed_line(), watched ? 3 : 0);
  }
}

TEST(LineFileOpen, RefusalsAndTheirReports) {
  TempDir dir;
  write_file(dir / "plain.txt", "x\r\n");
  fs::create_directory(dir / "sub");
  struct Case {
    const char* title;
    std::string name;
    bool output;
    const char* message;
  };
  // Longer than the 255 bytes that common file systems allow for one name.
  const std::string long_name(300, 'n');
  // The system gives the same error code for a missing file and for a missing directory on the way
  // to it, yet the two need different messages here. The names with a NUL are built with an
  // explicit length, since a plain literal would stop at "a".
  const std::vector<Case> cases = {
      {"missing file", dir / "missing.txt", false, kFileNotFound},
      {"missing bare name", "qm-surely-missing-template.txt", false, kFileNotFound},
      {"missing directory", dir / "nodir/missing.txt", false, kPathNotFound},
      {"a file used as a directory", dir / "plain.txt/x", false, kPathNotFound},
      {"a directory", dir / "sub", false, kPathFileAccessError},
      {"empty name", "", false, kBadFileNameOrNumber},
      {"name too long", dir / long_name, false, kBadFileName},
      {"name with a NUL", std::string("a\0b", 3), false, kBadFileName},
      {"output into a missing directory", dir / "nodir/OUT.CBL", true, kPathNotFound},
      {"output onto a directory", dir / "sub", true, kPathFileAccessError},
      {"output with an empty name", "", true, kBadFileNameOrNumber},
      {"output name too long", dir / long_name, true, kBadFileName},
      {"output name with a NUL", std::string("a\0b", 3), true, kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LineFiles files;
    FatalError error = failure_of([&] {
      if (c.output) {
        files.open_output(c.name, 2);
      } else {
        files.open_input(c.name, 3);
      }
    });
    EXPECT_STREQ(error.message(), c.message);
    // Only a missing file is told apart from the other refusals.
    EXPECT_EQ(error.kind() == Failure::FileNotFound, c.message == kFileNotFound);
    if (!c.name.empty()) {
      EXPECT_EQ(error.file(), c.name);
    }
    // Nothing has been read or written yet, so the report has no line.
    EXPECT_EQ(error.line(), 0);
    EXPECT_FALSE(files.is_open(2) || files.is_open(3));
  }
  // A refused output does not create the missing directory.
  EXPECT_FALSE(fs::exists(dir / "nodir"));
}

TEST(LineFileOpen, PermissionDenied) {
  if (::geteuid() == 0) {
    // Root passes every permission check, but not the kernel's own read-only files.
    const char* kernel_file = "/sys/kernel/notes";
    if (!fs::exists(kernel_file)) GTEST_SKIP() << "root reads and writes everything";
    LineFiles files;
    EXPECT_STREQ(failure_of([&] { files.open_output(kernel_file, 2); }).message(),
                 kPermissionDenied);
    return;
  }
  TempDir dir;
  write_file(dir / "secret.txt", "x\r\n");
  fs::permissions(dir / "secret.txt", fs::perms::none);
  fs::create_directory(dir / "locked");
  // Read and execute without write lets the directory be entered, but no new file can be made in
  // it.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  LineFiles files;
  EXPECT_STREQ(failure_of([&] { files.open_input(dir / "secret.txt", 3); }).message(),
               kPermissionDenied);
  EXPECT_STREQ(failure_of([&] { files.open_output(dir / "locked/OUT.CBL", 2); }).message(),
               kPermissionDenied);
}

TEST(LineFileOpen, ChannelNumbers) {
  LineFiles files;
  // The values just outside the range 1 to 255; both ends of the range are opened below.
  for (int channel : {0, -1, 256}) {
    SCOPED_TRACE(channel);
    EXPECT_STREQ(failure_of([&] { files.open_input_text("", "A", channel); }).message(),
                 kBadFileNameOrNumber);
    EXPECT_STREQ(failure_of([&] { files.close_file(channel); }).message(), kBadFileNameOrNumber);
    EXPECT_FALSE(files.is_open(channel));
  }
  files.open_input_text("first\r\n", "A", 255);
  files.open_input_text("second\r\n", "B", 1);
  // A channel in use refuses another opening even for a different name.
  EXPECT_STREQ(failure_of([&] { files.open_input_text("", "C", 1); }).message(),
               kFileAlreadyOpen);
  EXPECT_STREQ(failure_of([&] { files.read_line(2); }).message(), kBadFileNameOrNumber);
  // Channel 1 is open, but for reading, so a put gets the same message as a free channel does.
  EXPECT_STREQ(failure_of([&] { files.put_line(1, "x"); }).message(), kBadFileNameOrNumber);
  EXPECT_EQ(files.read_line(255), "first");
  EXPECT_EQ(files.read_line(1), "second");
  files.close_file(1);
  files.close_file(1);  // a free channel is skipped
  files.close_file(9);
  // A closed channel can be opened again and starts with the new text.
  files.open_input_text("third\r\n", "C", 1);
  EXPECT_EQ(files.read_line(1), "third");
}

TEST(LineFileOpen, MemoryChannelsCarryTheirBytes) {
  LineFiles files;
  std::string sink;
  files.open_input_text("IN\r\n", "CUST.TPL", 3);
  files.open_output_text(&sink, "OUT.CBL", 2);
  // Memory channels are told apart by the names given to them: CUST.TPL is already open for
  // reading on channel 3, so it may not be an output as well.
  EXPECT_STREQ(failure_of([&] { files.open_output_text(&sink, "CUST.TPL", 4); }).message(),
               kFileAlreadyOpen);
  // The read takes the line end off and the put adds it again, so the bytes come through
  // unchanged.
  files.put_line(2, files.read_line(3));
  EXPECT_TRUE(files.at_end(3));
  files.close_all();
  EXPECT_EQ(sink, "IN\r\n");
}

// The output may not be a file open on another channel, however it is named.
class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the process, so it is saved and then changed to let the
    // tests use bare relative names.
    ASSERT_NE(::getcwd(old_directory_, sizeof old_directory_), nullptr);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    write_file("example.txt", kTemplate);
    write_file("RMCBL-I.QVX", kSkeleton);
    files_.open_input("example.txt", kTemplateChannel);
    files_.open_input("RMCBL-I.QVX", kSkeletonChannel);
  }
  // Runs before dir_ is destroyed, so the process does not stay in a directory that is about to be
  // removed.
  void TearDown() override { ASSERT_EQ(::chdir(old_directory_), 0); }

  static constexpr const char* kTemplate = "Code: @9999@\r\n$\r\n";
  static constexpr const char* kSkeleton = "       IDENTIFICATION DIVISION.\r\n";
  // Declared before files_ and therefore destroyed after it: open channels are dropped while their
  // directory still exists.
  TempDir dir_;
  LineFiles files_;
  char old_directory_[4096] = {};
};

TEST_F(SameFileTest, RefusedByNameAndByIdentity) {
  fs::create_symlink("example.txt", "link.txt");
  // A hard link is an equal second name with nothing to follow, so only the identity of the file
  // itself shows that it is the open skeleton.
  fs::create_hard_link("RMCBL-I.QVX", "hard.qvx");
  // "sub/../RMCBL-I.QVX" resolves only if sub exists.
  fs::create_directory("sub");
  const Lines names = {"example.txt", "RMCBL-I.QVX", "./example.txt", "sub/../RMCBL-I.QVX",
                       (dir_.path() / "example.txt").string(), "link.txt", "hard.qvx"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FatalError error = failure_of([&] { files_.open_output(name, kOutputChannel); });
    EXPECT_STREQ(error.message(), kFileAlreadyOpen);
    EXPECT_EQ(error.file(), name);
    EXPECT_FALSE(files_.is_open(kOutputChannel));
  }
  // The refusals must have neither emptied the inputs nor moved their reading position, so both
  // channels still deliver their first line.
  EXPECT_EQ(file_bytes("example.txt"), kTemplate);
  EXPECT_EQ(file_bytes("RMCBL-I.QVX"), kSkeleton);
  EXPECT_EQ(files_.read_line(kTemplateChannel), "Code: @9999@");
  EXPECT_EQ(files_.read_line(kSkeletonChannel), "       IDENTIFICATION DIVISION.");
}

TEST_F(SameFileTest, TwoOutputsOfOneFileAreRefusedAndOthersAllowed) {
  files_.open_output("OUT.CBL", kOutputChannel);
  files_.put_line(kOutputChannel, "first");
  // The first output is still open here, and the other spelling must already be recognised as the
  // same file.
  EXPECT_STREQ(failure_of([&] { files_.open_output("./OUT.CBL", 4); }).message(),
               kFileAlreadyOpen);
  files_.open_output("example.cbl", 4);  // a name like the template's, but another file
  files_.close_all();
  EXPECT_EQ(file_bytes("OUT.CBL"), "first\r\n");
  EXPECT_EQ(file_bytes("example.txt"), kTemplate);
}

TEST_F(SameFileTest, ClosedFilesMayBeWrittenAgain) {
  // The refusal lasts only as long as the channel is open; after this close the template's name
  // can be used for the output.
  files_.close_file(kTemplateChannel);
  files_.open_output("./example.txt", kOutputChannel);
  files_.put_line(kOutputChannel, "new");
  files_.close_file(kOutputChannel);
  EXPECT_EQ(file_bytes("example.txt"), "new\r\n");
}

}  // namespace
}  // namespace qm
