// Line files: text files of lines on numbered channels, read and written byte for byte.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "text/text.h"

namespace qm {

// An input file read front to back. A carriage return ends a line (a line
// feed right after it is used up too); a Ctrl-Z byte or the physical end
// ends the data; NUL bytes are dropped; a lone line feed is an ordinary byte.
class InputLineFile {
 public:
  // Reads from an open descriptor, which the file owns and closes.
  InputLineFile(int fd, std::string name);
  // Reads from bytes held in memory (tests, fuzzers, the companion tools).
  static std::unique_ptr<InputLineFile> from_text(std::string data, std::string name = {});
  ~InputLineFile();
  InputLineFile(const InputLineFile&) = delete;
  InputLineFile& operator=(const InputLineFile&) = delete;

  // True when no byte is left to read; reads nothing away.
  bool at_end();
  // The next line without its line end. Throws FatalError "Input past end of
  // file" when no byte is left, "Illegal function call" for a line longer
  // than kMaxTextLength.
  void read_line(Text& line);
  Text read_line();

  // Lines delivered so far: the number of the last line read.
  long line_number() const { return line_number_; }
  // From now on, notes the first delivered line that holds a line feed (a
  // file with Unix line ends reads as such lines); off by default, since it
  // costs a scan of every line.
  void watch_line_feeds() { watch_line_feeds_ = true; }
  // The number of that line, 0 while there is none.
  long first_line_feed_line() const { return first_line_feed_line_; }
  const std::string& name() const { return name_; }

  // Bulk reading, for copying runs of lines as they stand: the bytes ahead
  // that read_line would deliver unchanged (no NUL byte, nothing from a
  // Ctrl-Z on); possibly empty, even before the end. skip_lines then moves
  // on by bytes, which must end just after a line end of the view, counting
  // lines lines.
  std::string_view pending_bytes();
  void skip_lines(size_t bytes, long lines);

 private:
  InputLineFile() = default;
  bool fill();  // false at the physical end
  // Appends data_[begin_, stop) to line without its NUL bytes; moves begin_.
  void take_span(size_t stop, Text& line);
  void check_length(const Text& line) const;
  void note_line_feed(const Text& line);

  int fd_ = -1;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool end_mark_ = false;
  bool memory_ = false;
  long line_number_ = 0;
  // The bytes between begin_ and end_: the buffer, or text_ for a file in memory.
  const char* data_ = nullptr;
  std::string text_;
  // Position of the first NUL byte at or after begin_ (end_ when there is none).
  size_t nul_ = 0;
  // A Ctrl-Z was met: end_ stands on it and nothing more is ever read.
  bool data_ended_ = false;
  bool watch_line_feeds_ = false;
  long first_line_feed_line_ = 0;
};

// What a file whose lines end with a line feed alone is told, beside the
// failure that it leads to.
inline constexpr const char* kLoneLineFeedNote =
    "the file's lines end with a line feed alone; Quellmark ends a line only at a carriage "
    "return (save the file with CR LF line ends)";

// An output file written front to back; every line ends with CR LF.
//
// A file opened by LineFiles::open_output in place of a regular file (or of
// none) is written to a temporary file beside it, and close() puts it in
// place only once every byte is on disk; a file dropped without close(), or
// whose close fails, leaves the old one as it was and no temporary file.
// Where no temporary file may be made beside an existing file, the whole
// output is held in memory and close() writes it over the old contents.
class OutputLineFile {
 public:
  OutputLineFile(int fd, std::string name);
  // Writes to the temporary file temp_path (open on fd) that close() renames
  // to target_path.
  OutputLineFile(int fd, std::string name, std::string temp_path, std::string target_path);
  // Appends to a string in memory instead of a file.
  static std::unique_ptr<OutputLineFile> to_text(std::string* sink, std::string name = {});
  // Holds everything in memory; close() then writes it over the contents of
  // the regular file open for writing on fd, with room reserved first, so
  // that the old contents stay whole unless the new ones are all written.
  static std::unique_ptr<OutputLineFile> rewriting(int fd, std::string name);
  // Closes without reporting; call close() to learn of write errors.
  ~OutputLineFile();
  OutputLineFile(const OutputLineFile&) = delete;
  OutputLineFile& operator=(const OutputLineFile&) = delete;

  // Writes the text's bytes unchanged, then CR LF. Throws FatalError on a
  // write error ("Disk full", "Permission denied").
  void put_line(std::string_view text);
  // Writes bytes that already hold whole lines with their CR LF, counting
  // lines lines; throws like put_line.
  void put_lines_raw(std::string_view bytes, long lines);
  // Writes out the buffer; throws like put_line.
  void flush();
  // Flushes and closes; throws on a write or close error, closed either way.
  // A replacing file is synced to disk, renamed over its target and the
  // directory synced; a signal noted before the rename throws RunInterrupted
  // instead, the target untouched. A rewriting file waits for any other
  // run's rewrite of the same file (a lock), reserves room for the new
  // contents, writes them, cuts the file to their size and syncs it; a
  // signal noted before the first byte is written throws RunInterrupted, and
  // a failure before the last one puts the old contents back.
  void close();
  // Closes without reporting: a replacing file is removed unwritten, a
  // rewriting one left as it was, any other keeps what was written.
  void abandon() noexcept;

  // True while the file waits to be renamed over target().
  bool replaces() const { return !temp_path_.empty(); }
  const std::string& target() const { return target_path_; }
  long line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

 private:
  OutputLineFile() = default;
  void write_all(const char* data, size_t size);
  void close_replacement();
  // Writes memory_ over the file's contents; the report of a failure, or
  // nullptr.
  const char* rewrite_contents();

  int fd_ = -1;
  std::string name_;
  std::string* sink_ = nullptr;
  std::string buffer_;
  long line_number_ = 0;
  size_t used_ = 0;  // bytes of buffer_ waiting to be written
  // The report of the first write error; every later write or close repeats it,
  // so that lost lines are never passed over in silence.
  const char* error_ = nullptr;
  // Set by abandon(): the last writes no longer stop for a signal noted earlier.
  bool draining_ = false;
  // For a replacing file; temp_path_ is cleared once it is renamed or removed.
  std::string temp_path_;
  std::string target_path_;
  // For a rewriting file: the whole new contents, which sink_ points at.
  bool rewrites_ = false;
  std::string memory_;
};

// The channel table of a run: channels 1 to 255, at most one file each.
class LineFiles {
 public:
  static constexpr int kChannelCount = 255;

  LineFiles();
  ~LineFiles();  // closes everything, reporting nothing
  LineFiles(const LineFiles&) = delete;
  LineFiles& operator=(const LineFiles&) = delete;

  // Opens an existing file for reading. Throws FatalError ("File not found",
  // "Path not found", "Permission denied", "Bad file name or number", ...).
  void open_input(const std::string& name, int channel);
  // Opens a file for writing. Throws "File already open" when a file of the
  // same name, or the very same file reached by another name (same device
  // and inode, or the same place for a file still to be made), is open on
  // any channel; that file is left untouched. A regular file, or a name that
  // does not exist yet, is replaced at the close (see OutputLineFile): a
  // symbolic link's target is replaced and the link stays, the permission
  // bits stay those of the old file. An existing file in a directory where
  // no temporary file may be made is rewritten in place at the close, from
  // the whole output held in memory (see OutputLineFile::rewriting).
  // Anything else (a device, a FIFO) is written directly.
  void open_output(const std::string& name, int channel);
  // Channels backed by memory, for tests and fuzzers.
  void open_input_text(std::string data, const std::string& name, int channel);
  void open_output_text(std::string* sink, const std::string& name, int channel);

  bool at_end(int channel);
  void read_line(int channel, Text& line);
  Text read_line(int channel);
  void put_line(int channel, std::string_view text);

  // Flushes and closes; a free channel is skipped without a report.
  void close_file(int channel);
  // Closes every channel; throws the first write error after closing all.
  void close_all();
  // Closes every channel, ignoring errors (after a failure already reported);
  // replacing outputs are dropped, their targets untouched.
  void abandon_all() noexcept;

  bool is_open(int channel) const;
  InputLineFile& input(int channel);
  OutputLineFile& output(int channel);

 private:
  struct Channel {
    std::unique_ptr<InputLineFile> input;
    std::unique_ptr<OutputLineFile> output;
    std::string name;
    std::string target;  // an output's file, links followed, as an absolute path
    dev_t device = 0;
    ino_t inode = 0;
    bool has_identity = false;
  };
  Channel& channel_at(int channel);  // "Bad file name or number" outside 1..255
  // True when the file of info is open on some channel.
  bool holds(const struct stat& info) const;
  // Throws "File already open" when name, the file it stands for or its
  // place (for a file still to be made) is open already.
  void refuse_if_open(const std::string& name, const std::string& place) const;

  std::array<Channel, kChannelCount + 1> channels_;
};

// The whole file's bytes as they stand, none dropped or changed, for the
// tools that must keep every byte (the merge). Opens as LineFiles::open_input
// does and throws its reports; a read error throws like a line file's.
std::string read_whole_file(const std::string& name);

// The three channels of a run.
inline constexpr int kSkeletonChannel = 1;
inline constexpr int kOutputChannel = 2;
inline constexpr int kTemplateChannel = 3;

}  // namespace qm
