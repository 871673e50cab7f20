#include "text/input_line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "text/fatal_error.h"
#include "text/file_reports.h"
#include "text/interrupt.h"
#include "text/line_ends.h"

namespace qm {

namespace {

// Large enough that a file costs few system calls, small enough to remain in
// the processor's cache between the kernel's copy into it and the line scan:
// copying a large skeleton was fastest with 64 KiB. In bytes; it changes
// nothing in what is read.
constexpr size_t kInputBufferSize = 64 * 1024;

// Position of the first byte c in data[from, to), or to when there is none.
size_t find_byte(const char* data, size_t from, size_t to, char c) {
  if (from >= to) return to;
  const void* hit = std::memchr(data + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : to;
}

}  // namespace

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
      if (cr + 1 < end_ && cr < nul_ && line_ends_at(data_, begin_, cr)) {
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

std::vector<Text> read_lines(const std::string& data, long* refused) {
  std::vector<Text> lines;
  auto file = InputLineFile::from_text(data);
  try {
    while (!file->at_end()) lines.push_back(file->read_line());
  } catch (const FatalError&) {
    if (refused != nullptr) *refused = static_cast<long>(lines.size()) + 1;
  }
  return lines;
}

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

}  // namespace qm
