// The writer of line files: lines written with CR LF, a replaced file put in
// place only once it is whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qm {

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

}  // namespace qm
