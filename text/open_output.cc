// Opening an output channel: the same file refused on two channels, a
// replacing file made beside the one it replaces, or else the old file
// rewritten in place at the close.
#include "text/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "text/fatal_error.h"
#include "text/file_reports.h"
#include "text/interrupt.h"
#include "text/path_parts.h"

namespace qm {

namespace {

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

}  // namespace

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

}  // namespace qm
