#include "text/output_line_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "text/fatal_error.h"
#include "text/file_reports.h"
#include "text/interrupt.h"
#include "text/line_ends.h"
#include "text/path_parts.h"

namespace qm {

namespace {

// Large enough that a file costs few system calls; in bytes, it changes
// nothing in what is written.
constexpr size_t kOutputBufferSize = 256 * 1024;

// The refusal of an output that can be replaced neither through a temporary
// file nor in place without the risk of leaving it cut short.
constexpr const char* kCannotRewriteSafely =
    "cannot be replaced safely: its directory takes no temporary file, and the file system "
    "cannot reserve room for the new contents";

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

// Writes all of bytes at offset 0 of fd; a signal does not stop it, since
// a file half written is what the caller must never leave. Returns 0 or
// the error.
int write_at_start(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return ENOSPC;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The first size bytes of fd; false with errno set when they cannot be read.
bool read_at_start(int fd, size_t size, std::string* data) {
  data->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data->data() + done, size - done, static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // cut short meanwhile by someone else: what there is
    } else if (errno != EINTR) {
      return false;
    }
  }
  data->resize(done);
  return true;
}

}  // namespace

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

std::unique_ptr<OutputLineFile> OutputLineFile::rewriting(int fd, std::string name) {
  std::unique_ptr<OutputLineFile> file(new OutputLineFile());
  file->fd_ = fd;
  file->name_ = std::move(name);
  file->rewrites_ = true;
  file->sink_ = &file->memory_;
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
    sink_->append(text).append(kLineEnd);
    return;
  }
  if (error_) throw FatalError(error_, name_, line_number_);
  const size_t size = text.size() + kLineEnd.size();
  if (used_ + size > buffer_.size()) {
    flush();
    if (size > buffer_.size()) {
      write_all(text.data(), text.size());
      write_all(kLineEnd.data(), kLineEnd.size());
      return;
    }
  }
  char* out = buffer_.data() + used_;
  std::memcpy(out, text.data(), text.size());
  std::memcpy(out + text.size(), kLineEnd.data(), kLineEnd.size());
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
  if (rewrites_) {
    // Two runs that rewrite one file take turns, so that it holds one run's
    // whole program; the lock goes with the descriptor's close. A signal
    // ends the wait, and a run stopped by one leaves the old file, even
    // this late.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR && interrupt_signal == 0) {
    }
    if (interrupt_signal != 0) {
      abandon();
      check_interrupt();
    }
    const char* failure = rewrite_contents();
    if (::close(fd_) != 0 && !failure && errno != EINTR) failure = transfer_failure(errno);
    fd_ = -1;
    if (failure) {
      error_ = failure;
      throw FatalError(failure, name_, line_number_);
    }
    return;
  }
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
  if (replaces()) close_replacement();
}

// Renames the finished temporary file over its target.
void OutputLineFile::close_replacement() {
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

const char* OutputLineFile::rewrite_contents() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return transfer_failure(errno);
  // The old contents, put back should the new ones fail half way.
  // A file that may be written but not read cannot give them.
  std::string old;
  const int access = ::fcntl(fd_, F_GETFL);
  const bool readable = access >= 0 && (access & O_ACCMODE) == O_RDWR;
  if (readable && !read_at_start(fd_, static_cast<size_t>(info.st_size), &old)) {
    return transfer_failure(errno);
  }
  const size_t old_size = static_cast<size_t>(info.st_size);
  // Room for every new byte, reserved before the first is written: a disk
  // that fills up then refuses here, with the old contents whole. Without
  // such a reservation a longer program could be left cut short.
  if (memory_.size() > old_size &&
      ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(memory_.size())) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) return kCannotRewriteSafely;
    return transfer_failure(errno);
  }
  int error = write_at_start(fd_, memory_);
  if (error == 0 && ::ftruncate(fd_, static_cast<off_t>(memory_.size())) != 0) error = errno;
  if (error != 0) {
    // The old contents back, as far as the file takes them.
    if (readable && write_at_start(fd_, old) == 0 &&
        ::ftruncate(fd_, static_cast<off_t>(old.size())) == 0) {
      ::fsync(fd_);
    }
    return transfer_failure(error);
  }
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS) return transfer_failure(errno);
    break;
  }
  return nullptr;
}

void OutputLineFile::abandon() noexcept {
  if (rewrites_) {
    if (fd_ >= 0) ::close(fd_);  // nothing of the new contents was written
    fd_ = -1;
    return;
  }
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

}  // namespace qm
