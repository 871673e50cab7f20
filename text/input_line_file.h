// The reader of line files: a file's bytes delivered line by line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

struct stat;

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

// The whole file's bytes as they stand, none dropped or changed, for the
// tools that must keep every byte (the merge). Opens as LineFiles::open_input
// does and throws its reports; a read error throws like a line file's.
std::string read_whole_file(const std::string& name);

// The lines of a file exactly as read_line delivers them. Stops before a
// line that the reading refuses (longer than a text may be); *refused, when
// given, is then set to that line's number.
std::vector<Text> read_lines(const std::string& data, long* refused = nullptr);

// Opens an existing file that is no directory for reading, its identity in
// *info; throws the report of a refusal (as LineFiles::open_input does).
int open_for_reading(const std::string& name, struct stat* info);

}  // namespace qm
