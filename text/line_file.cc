#include "text/line_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "text/fatal_error.h"
#include "text/interrupt.h"

namespace qm {

namespace {

// Buffer sizes in bytes; they change nothing in what is read or written.
// Large enough that a file costs few system calls. The input buffer stays
// small enough to remain in the processor's cache between the kernel's copy
// into it and the line scan: copying a large skeleton was fastest with 64 KiB.
constexpr size_t kInputBufferSize = 64 * 1024;
constexpr size_t kOutputBufferSize = 256 * 1024;

// The refusal of an output that can be replaced neither through a temporary
// file nor in place without the risk of leaving it cut short.
constexpr const char* kCannotRewriteSafely =
    "cannot be replaced safely: its directory takes no temporary file, and the file system "
    "cannot reserve room for the new contents";

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;

// Position of the first byte c in data[from, to), or to when there is none.
size_t find_byte(const char* data, size_t from, size_t to, char c) {
  if (from >= to) return to;
  const void* hit = std::memchr(data + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : to;
}

// True when the directory part of name does not exist (or is no directory).
bool directory_missing(const std::string& name) {
  std::string path = name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;  // the current directory
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  return ::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// The report for an opening that the operating system refused with error.
const char* open_failure(int error, const std::string& name, bool for_output) {
  switch (error) {
    case ENOENT:
      if (for_output || directory_missing(name)) return kPathNotFound;
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:  // EISDIR, ELOOP, EMFILE, ...
      return kPathFileAccessError;
  }
}

[[noreturn]] void throw_open_failure(int error, const std::string& name, bool for_output) {
  const char* report = open_failure(error, name, for_output);
  throw FatalError(report == kFileNotFound ? Failure::FileNotFound : Failure::Other, report, name);
}

// The report for a read or write that the operating system refused.
const char* transfer_failure(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    default:  // EIO, EISDIR, EBADF, ...
      return kPathFileAccessError;
  }
}

// The directory part of a path ("." for a bare name) and the name in it.
std::string directory_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that name stands for once every symbolic link on the way to it
// is followed, whether that file exists or not; name itself when it is no
// link or the chain cannot be read (the opening then reports why).
std::string follow_links(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return name;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return name;
    path = target[0] == '/' ? target : directory_part(path) + "/" + target;
  }
  return name;
}

// The place of a file, existing or not, as an absolute path with its
// directory resolved; empty when the directory cannot be resolved.
std::string file_place(const std::string& path) {
  char* directory = ::realpath(directory_part(path).c_str(), nullptr);
  if (directory == nullptr) return {};
  std::string place = directory;
  std::free(directory);
  if (place != "/") place += '/';
  return place + last_part(path);
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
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

// Creates the temporary file that will replace target: beside it, hidden,
// named after it, with the old file's permission bits (and owner, where
// that may be given) or, for a new file, those the umask leaves of 0666.
// Returns the descriptor, or -1 with errno set.
int create_replacement(const std::string& target, const struct stat* old, std::string* temp) {
  // Room for the suffix within the 255 bytes a name may have.
  *temp = directory_part(target) + "/." + last_part(target).substr(0, 200) + ".XXXXXX";
  const int fd = ::mkostemp(temp->data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (old != nullptr) {
    struct stat mine;
    if (::fstat(fd, &mine) == 0 && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid)) {
      // Only root may give a file away; anyone else's copy is theirs.
      if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      }
    }
  }
  const mode_t mode = old != nullptr ? old->st_mode & 07777 : 0666 & ~current_umask();
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp->c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// Names that the operating system could never take: empty, or holding a NUL.
void check_name(const std::string& name) {
  if (name.empty()) throw FatalError(kBadFileNameOrNumber);
  if (name.find('\0') != std::string::npos) throw FatalError(kBadFileName, name);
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

namespace {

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

bool LineFiles::holds(const struct stat& info) const {
  for (const Channel& other : channels_) {
    if (other.has_identity && other.device == info.st_dev && other.inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

void LineFiles::refuse_if_open(const std::string& name, const std::string& place) const {
  for (const Channel& other : channels_) {
    if ((other.input || other.output) && other.name == name) {
      throw FatalError(kFileAlreadyOpen, name);
    }
  }
  // The same file may be reached by another name (./name, a link): it is
  // refused before anything could empty it.
  struct stat info;
  if (::stat(name.c_str(), &info) == 0 && holds(info)) throw FatalError(kFileAlreadyOpen, name);
  // A file still to be made has no identity yet: two outputs of one place
  // are told apart by the place.
  for (const Channel& other : channels_) {
    if (other.output && !place.empty() && other.target == place) {
      throw FatalError(kFileAlreadyOpen, name);
    }
  }
}

namespace {

// An output file just opened, and the identity of what it writes.
struct OpenedOutput {
  std::unique_ptr<OutputLineFile> file;
  struct stat info {};
};

// The identity of fd; throws, fd closed and temp (when given) removed, when
// it cannot be had.
struct stat identity_of(int fd, const std::string& name, const std::string& temp = {}) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    throw FatalError(transfer_failure(error), name);
  }
  return info;
}

// A temporary file beside target that replaces it at the close; no file
// when no file may be made in target's directory but target exists, to be
// written some other way. Throws for any other refusal.
OpenedOutput open_replacement(const std::string& name, const std::string& target,
                              const struct stat* old) {
  std::string temp;
  const int fd = create_replacement(target, old, &temp);
  if (fd < 0) {
    const int error = errno;
    if (old == nullptr || (error != EACCES && error != EPERM))
      throw_open_failure(error, name, true);
    return {};
  }
  OpenedOutput opened;
  opened.info = identity_of(fd, name, temp);
  opened.file = std::make_unique<OutputLineFile>(fd, name, temp, target);
  return opened;
}

// Opens name for writing without emptying it (O_TRUNC could cost a file
// renamed there in the meantime); opening a FIFO waits for its other end,
// and a signal must still end the run.
int open_for_writing(const std::string& name, int access = O_WRONLY) {
  int fd;
  for (;;) {
    fd = ::open(name.c_str(), access | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) break;
    check_interrupt();
  }
  if (fd < 0) throw_open_failure(errno, name, true);
  return fd;
}

// An existing regular file in a directory that takes no temporary file: the
// output is held in memory and written over it at the close. held tells
// whether a file is open already (reached by a name that changed since the
// checks); such a file is left untouched.
template <typename Held>
OpenedOutput open_rewrite(const std::string& name, Held held) {
  // Read too, so that the old contents can be put back after a failure.
  const int fd =
      ::access(name.c_str(), R_OK) == 0 ? open_for_writing(name, O_RDWR) : open_for_writing(name);
  OpenedOutput opened;
  opened.info = identity_of(fd, name);
  if (held(opened.info)) {
    ::close(fd);
    throw FatalError(kFileAlreadyOpen, name);
  }
  opened.file = OutputLineFile::rewriting(fd, name);
  return opened;
}

// Anything else (a device, a FIFO) is written directly; a regular file met
// here (through a link that cannot be read) is emptied first, once it is
// known to be none of the open ones.
template <typename Held>
OpenedOutput open_direct(const std::string& name, Held held) {
  const int fd = open_for_writing(name);
  OpenedOutput opened;
  opened.info = identity_of(fd, name);
  if (held(opened.info)) {
    ::close(fd);
    throw FatalError(kFileAlreadyOpen, name);
  }
  if (S_ISREG(opened.info.st_mode) && opened.info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw FatalError(transfer_failure(error), name);
  }
  opened.file = std::make_unique<OutputLineFile>(fd, name);
  return opened;
}

}  // namespace

void LineFiles::open_output(const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  check_name(name);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  const std::string target = follow_links(name);
  const std::string place = file_place(target);
  refuse_if_open(name, place);

  struct stat old;
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  const bool missing = !exists && errno == ENOENT;
  const auto held = [this](const struct stat& info) { return holds(info); };
  OpenedOutput opened;
  if ((exists && S_ISREG(old.st_mode)) || missing) {
    opened = open_replacement(name, target, exists ? &old : nullptr);
    if (!opened.file) opened = open_rewrite(name, held);
  } else {
    opened = open_direct(name, held);
  }
  slot.output = std::move(opened.file);
  slot.name = name;
  slot.target = place;
  slot.device = opened.info.st_dev;
  slot.inode = opened.info.st_ino;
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
