#include "text/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "text/fatal_error.h"
#include "text/file_reports.h"
#include "text/interrupt.h"
#include "text/path_parts.h"

namespace qm {

namespace {

// Buffer sizes in bytes; they change nothing in what is read or written.
// Large enough that a file costs few system calls. The input buffer stays
// small enough to remain in the processor's cache between the kernel's copy
// into it and the line scan: copying a large skeleton was fastest with 64 KiB.
constexpr size_t kInputBufferSize = 64 * 1024;
constexpr size_t kOutputBufferSize = 256 * 1024;

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;

// Position of the first byte c in data[from, to), or to when there is none.
size_t find_byte(const char* data, size_t from, size_t to, char c) {
  if (from >= to) return to;
  const void* hit = std::memchr(data + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : to;
}

// Syncs a directory after a rename in it. Some file systems cannot sync a
// directory at all; the file itself is on disk by then, so only the
// directory entry's durability is at stake, and that is not reported.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------
// InputLineFile

InputLineFile::InputLineFile(int fd, std::string name)
    : fd_(fd),
      name_(std::move(name)),
      buffer_(new char[kInputBufferSize]),
      capacity_(kInputBufferSize) {
  data_ = buffer_.get();
}

std::unique_ptr<InputLineFile> InputLineFile::from_text(std::string data, std::string name) {
  std::unique_ptr<InputLineFile> file(new InputLineFile());
  file->name_ = std::move(name);
  file->memory_ = true;
  file->text_ = std::move(data);
  file->data_ = file->text_.data();
  file->capacity_ = file->text_.size();
  file->end_ = find_byte(file->data_, 0, file->text_.size(), kCtrlZ);
  file->data_ended_ = true;
  file->nul_ = find_byte(file->data_, 0, file->end_, '\0');
  return file;
}

InputLineFile::~InputLineFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputLineFile::fill() {
  if (data_ended_ || memory_ || fd_ < 0) return false;
  begin_ = end_ = nul_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get(), capacity_);
    if (n > 0) {
      const size_t size = static_cast<size_t>(n);
      end_ = find_byte(data_, 0, size, kCtrlZ);
      data_ended_ = end_ < size;
      nul_ = find_byte(data_, 0, end_, '\0');
      return end_ > 0;
    }
    if (n == 0) return false;
    if (errno == EINTR) {
      check_interrupt();
      continue;
    }
    throw FatalError(transfer_failure(errno), name_, line_number_);
  }
}

bool InputLineFile::at_end() {
  if (end_mark_) return true;
  if (begin_ == end_ && !fill()) end_mark_ = true;
  return end_mark_;
}

void InputLineFile::check_length(const Text& line) const {
  if (line.size() > static_cast<size_t>(kMaxTextLength)) {
    throw FatalError(Failure::LineTooLong, kIllegalFunctionCall, name_, line_number_ + 1);
  }
}

void InputLineFile::take_span(size_t stop, Text& line) {
  while (nul_ < stop) {
    line.append(data_ + begin_, nul_ - begin_);
    begin_ = nul_ + 1;
    nul_ = find_byte(data_, begin_, end_, '\0');
  }
  line.append(data_ + begin_, stop - begin_);
  begin_ = stop;
}

void InputLineFile::read_line(Text& line) {
  check_interrupt();
  // The common line, first: wholly in the buffer, ended by CR LF or by a CR
  // and a further byte, without NUL bytes and without a lone line feed
  // right before its CR.
  if (!end_mark_ && begin_ < end_) {
    const void* hit = std::memchr(data_ + begin_, kCarriageReturn, end_ - begin_);
    if (hit) {
      const size_t cr = static_cast<size_t>(static_cast<const char*>(hit) - data_);
      if (cr + 1 < end_ && cr < nul_ && (cr == begin_ || data_[cr - 1] != kLineFeed) &&
          cr - begin_ <= static_cast<size_t>(kMaxTextLength)) {
        line.assign(data_ + begin_, cr - begin_);
        begin_ = data_[cr + 1] == kLineFeed ? cr + 2 : cr + 1;
        ++line_number_;
        if (watch_line_feeds_) note_line_feed(line);
        return;
      }
    }
  }
  if (at_end()) throw FatalError(Failure::InputPastEnd, kInputPastEnd, name_, line_number_);
  line.clear();
  // Whether the last byte taken into the line was a line feed: a carriage
  // return right after one is an ordinary byte of the line.
  bool after_line_feed = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      end_mark_ = true;
      break;
    }
    const size_t cr = find_byte(data_, begin_, end_, kCarriageReturn);
    if (cr > begin_) after_line_feed = data_[cr - 1] == kLineFeed;
    take_span(cr, line);
    check_length(line);
    if (cr == end_) continue;  // no carriage return in the buffer
    ++begin_;
    if (after_line_feed) {
      line.push_back(kCarriageReturn);
      check_length(line);
      after_line_feed = false;
      continue;
    }
    if (begin_ == end_ && !fill()) end_mark_ = true;
    if (begin_ < end_ && data_[begin_] == kLineFeed) ++begin_;
    break;
  }
  ++line_number_;
  if (watch_line_feeds_) note_line_feed(line);
}

void InputLineFile::note_line_feed(const Text& line) {
  if (first_line_feed_line_ == 0 && line.find(kLineFeed) != Text::npos) {
    first_line_feed_line_ = line_number_;
  }
}

Text InputLineFile::read_line() {
  Text line;
  read_line(line);
  return line;
}

std::string_view InputLineFile::pending_bytes() {
  if (at_end()) return {};
  return std::string_view(data_ + begin_, std::min(end_, nul_) - begin_);
}

void InputLineFile::skip_lines(size_t bytes, long lines) {
  begin_ += bytes;
  line_number_ += lines;
}

// ---------------------------------------------------------------------------
// OutputLineFile

OutputLineFile::OutputLineFile(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(kOutputBufferSize, '\0') {}

OutputLineFile::OutputLineFile(int fd, std::string name, std::string temp_path,
                               std::string target_path)
    : OutputLineFile(fd, std::move(name)) {
  temp_path_ = std::move(temp_path);
  target_path_ = std::move(target_path);
}

std::unique_ptr<OutputLineFile> OutputLineFile::to_text(std::string* sink, std::string name) {
  std::unique_ptr<OutputLineFile> file(new OutputLineFile());
  file->sink_ = sink;
  file->name_ = std::move(name);
  return file;
}

// Whatever stopped the flush is reported by close() to those who ask; a
// destructor cannot.
OutputLineFile::~OutputLineFile() { abandon(); }

void OutputLineFile::write_all(const char* data, size_t size) {
  if (error_) throw FatalError(error_, name_, line_number_);
  while (size > 0) {
    // A reader that holds a pipe open without reading would otherwise keep
    // the run waiting past every signal but SIGKILL: a signal ends a write
    // that it cut short, and one noted before is not waited past.
    if (!draining_) check_interrupt();
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      check_interrupt();
      continue;
    }
    error_ = n == 0 ? kDiskFull : transfer_failure(errno);
    throw FatalError(error_, name_, line_number_);
  }
}

void OutputLineFile::put_line(std::string_view text) {
  ++line_number_;
  if (sink_) {
    sink_->append(text).append("\r\n", 2);
    return;
  }
  if (error_) throw FatalError(error_, name_, line_number_);
  const size_t size = text.size() + 2;
  if (used_ + size > buffer_.size()) {
    flush();
    if (size > buffer_.size()) {
      write_all(text.data(), text.size());
      write_all("\r\n", 2);
      return;
    }
  }
  char* out = buffer_.data() + used_;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = kCarriageReturn;
  out[text.size() + 1] = kLineFeed;
  used_ += size;
}

void OutputLineFile::put_lines_raw(std::string_view bytes, long lines) {
  line_number_ += lines;
  if (sink_) {
    sink_->append(bytes);
    return;
  }
  if (error_) throw FatalError(error_, name_, line_number_);
  // The buffer is filled to the brim before it goes out, so that every
  // write is a whole buffer at a buffer-aligned place of the file.
  while (!bytes.empty()) {
    const size_t part = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
    if (used_ == buffer_.size()) flush();
  }
}

void OutputLineFile::flush() {
  if (sink_ || fd_ < 0) return;
  const size_t size = used_;
  used_ = 0;  // what fails to go out is reported, never written twice
  write_all(buffer_.data(), size);
}

void OutputLineFile::close() {
  if (fd_ < 0) return;
  const char* failure = nullptr;
  try {
    flush();
  } catch (const FatalError&) {
    failure = error_;
  }
  if (replaces() && !failure) {
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      if (errno != EINVAL && errno != EROFS) failure = transfer_failure(errno);
      break;
    }
  }
  if (::close(fd_) != 0 && !failure && errno != EINTR) failure = transfer_failure(errno);
  fd_ = -1;
  if (failure) {
    error_ = failure;
    if (replaces()) abandon();
    throw FatalError(failure, name_, line_number_);
  }
  if (!replaces()) return;
  // A run stopped by a signal leaves the old file, even this late.
  check_interrupt();
  if (::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    const int error = errno;
    abandon();
    error_ = transfer_failure(error);
    throw FatalError(error_, name_, line_number_);
  }
  temp_path_.clear();
  sync_directory(directory_part(target_path_));
}

void OutputLineFile::abandon() noexcept {
  if (!replaces()) {
    if (fd_ < 0) return;
    // What is still buffered goes out; after a signal only as far as the
    // reader takes it without waiting, since a stalled pipe would hold the
    // run again.
    draining_ = true;
    if (interrupt_signal != 0) {
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
    try {
      close();
    } catch (...) {
      // The caller already stops for another failure.
    }
    if (fd_ >= 0) ::close(fd_);  // when a signal stopped the flush
    fd_ = -1;
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

// ---------------------------------------------------------------------------
// LineFiles

LineFiles::LineFiles() = default;

LineFiles::~LineFiles() { abandon_all(); }

LineFiles::Channel& LineFiles::channel_at(int channel) {
  if (channel < 1 || channel > kChannelCount) throw FatalError(kBadFileNameOrNumber);
  return channels_[static_cast<size_t>(channel)];
}

bool LineFiles::is_open(int channel) const {
  if (channel < 1 || channel > kChannelCount) return false;
  const Channel& slot = channels_[static_cast<size_t>(channel)];
  return slot.input != nullptr || slot.output != nullptr;
}

InputLineFile& LineFiles::input(int channel) {
  Channel& slot = channel_at(channel);
  if (!slot.input) throw FatalError(kBadFileNameOrNumber);
  return *slot.input;
}

OutputLineFile& LineFiles::output(int channel) {
  Channel& slot = channel_at(channel);
  if (!slot.output) throw FatalError(kBadFileNameOrNumber);
  return *slot.output;
}

namespace {

// Opens an existing file that is no directory for reading, its identity in
// *info; throws the report of a refusal.
int open_for_reading(const std::string& name, struct stat* info) {
  check_name(name);
  // Opening a FIFO waits for its other end; a signal must still end the run.
  int fd;
  for (;;) {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
    check_interrupt();
  }
  if (fd < 0) throw_open_failure(errno, name, false);
  if (::fstat(fd, info) != 0 || S_ISDIR(info->st_mode)) {
    ::close(fd);
    throw FatalError(kPathFileAccessError, name);
  }
  return fd;
}

}  // namespace

std::string read_whole_file(const std::string& name) {
  struct stat info;
  const int fd = open_for_reading(name, &info);
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    const int error = errno;
    if (error == EINTR) {
      if (interrupt_signal == 0) continue;
      ::close(fd);
      check_interrupt();
    }
    ::close(fd);
    throw FatalError(transfer_failure(error), name);
  }
  ::close(fd);
  return data;
}

void LineFiles::open_input(const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  check_name(name);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  struct stat info;
  const int fd = open_for_reading(name, &info);
  slot.input = std::make_unique<InputLineFile>(fd, name);
  slot.name = name;
  slot.device = info.st_dev;
  slot.inode = info.st_ino;
  slot.has_identity = true;
}

void LineFiles::open_input_text(std::string data, const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  slot.input = InputLineFile::from_text(std::move(data), name);
  slot.name = name;
  slot.has_identity = false;
}

void LineFiles::open_output_text(std::string* sink, const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  for (const Channel& other : channels_) {
    if ((other.input || other.output) && !name.empty() && other.name == name) {
      throw FatalError(kFileAlreadyOpen, name);
    }
  }
  slot.output = OutputLineFile::to_text(sink, name);
  slot.name = name;
  slot.has_identity = false;
}

bool LineFiles::at_end(int channel) { return input(channel).at_end(); }

void LineFiles::read_line(int channel, Text& line) { input(channel).read_line(line); }

Text LineFiles::read_line(int channel) { return input(channel).read_line(); }

void LineFiles::put_line(int channel, std::string_view text) { output(channel).put_line(text); }

void LineFiles::close_file(int channel) {
  Channel& slot = channel_at(channel);
  std::unique_ptr<OutputLineFile> output = std::move(slot.output);
  slot = Channel{};  // the channel is free whatever the close reports
  if (!output) return;
  // What stands at the target now must not be a file still open here (one
  // renamed there during the run): the rename would cost it its name.
  struct stat info;
  if (output->replaces() && ::stat(output->target().c_str(), &info) == 0) {
    for (const Channel& other : channels_) {
      if (other.has_identity && other.device == info.st_dev && other.inode == info.st_ino) {
        throw FatalError(kFileAlreadyOpen, output->name());
      }
    }
  }
  output->close();
}

void LineFiles::close_all() {
  bool failed = false;
  FatalError first("");
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    try {
      close_file(channel);
    } catch (const FatalError& error) {
      if (!failed) first = error;
      failed = true;
    }
  }
  if (failed) throw first;
}

void LineFiles::abandon_all() noexcept {
  for (Channel& slot : channels_) {
    std::unique_ptr<OutputLineFile> output = std::move(slot.output);
    slot = Channel{};
    if (output) output->abandon();
  }
}

}  // namespace qm
