// The channel table: line files (text files of lines, read and written byte for byte) on numbered channels.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "text/input_line_file.h"
#include "text/output_line_file.h"
#include "text/text.h"

namespace qm {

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

// The three channels of a run.
inline constexpr int kSkeletonChannel = 1;
inline constexpr int kOutputChannel = 2;
inline constexpr int kTemplateChannel = 3;

}  // namespace qm
