/* The runtime of the generated COBOL programs (see qmrt.h). It is compiled
 * into each program by cobc-compile, so it keeps to C99 and POSIX, with
 * flock from the BSD interfaces that Linux and the BSDs share. */
#define _DEFAULT_SOURCE
#define _POSIX_C_SOURCE 200809L

#include "qmrt.h"
#include "qmrt_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

/* The start check's time limit: a base, and one second more for every
 * block of this many bytes of the file (the check reads over 100 MB a
 * second). */
enum { CHECK_BASE_SECONDS = 5 };
#define CHECK_BYTES_PER_SECOND (4L * 1024 * 1024)

/* What the start check's child adds to its verdict (0 to 99) in its exit
 * status. */
enum { VERDICT_BASE = 100 };

/* How long qmrt_take waits before it reports QMRT_IN_USE (a moment, in
 * milliseconds: longer than one confirmed operation of another program
 * usually takes). */
enum { TAKE_PATIENCE_MS = 150 };

/* The output buffer of qmrt_out_line, in bytes: one write(2) per 64 KiB. */
enum { OUT_BUFFER_SIZE = 65536 };

static char error_text[256];

static int lock_fd = -1;       /* the data file's descriptor, flock'ed */
static char taken_path[PATH_MAX]; /* the data file of the last qmrt_take */
static int directory_fd = -1;  /* its directory's, while it is locked */
static int creating;           /* directory_fd holds the creation lock */

/* The times of each operation's lock, for the benchmark: with
 * QMRT_OPERATION_TIMES naming a file, every qmrt_take appends a line to it
 * when the lock is let go: the kind (R or W), the microseconds it waited
 * and held the lock, and the monotonic clock at each of the three moments
 * (asked, taken, let go). Nothing is measured without it. */
static int times_wanted = -1;
static char times_kind;
static long long times_asked, times_taken;

static long long now_us(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static void note_times(void) {
  const char* file = getenv("QMRT_OPERATION_TIMES");
  long long ended = now_us();
  char line[128];
  int fd, length;
  if (file == NULL || file[0] == '\0') return;
  fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  length = snprintf(line, sizeof line, "%c %lld %lld %lld %lld %lld %ld\n", times_kind,
                    times_taken - times_asked, ended - times_taken, times_asked, times_taken,
                    ended, (long)getpid());
  if (length > 0 && write(fd, line, (size_t)length) < 0) { /* a lost line only */
  }
  close(fd);
}

static int signals_held;
static sigset_t signals_before;

static int log_open;
static char log_name[PATH_MAX];
static dev_t log_device;
static ino_t log_inode;
static off_t log_mark_size;

static char out_buffer[OUT_BUFFER_SIZE];
static size_t out_used;
static int out_errno;

static int fail_with(int error) {
  const char* text = strerror(error);
  strncpy(error_text, text, sizeof error_text - 1);
  error_text[sizeof error_text - 1] = '\0';
  return QMRT_FAILED;
}

static int fail(void) { return fail_with(errno); }

int qmrt_error_text(char* buffer, int size) {
  int length = (int)strlen(error_text);
  if (size <= 0) return 0;
  if (length > size) length = size;
  memcpy(buffer, error_text, (size_t)length);
  memset(buffer + length, ' ', (size_t)(size - length));
  return length;
}

/* The name of a COBOL field: up to its first NUL, without trailing blanks.
 * Returns 0, or -1 (errno set) for an empty or too long name. */
static int copy_name(char* path, const char* name, int length) {
  int end = 0;
  if (name == NULL || length <= 0) {
    errno = EINVAL;
    return -1;
  }
  while (end < length && name[end] != '\0') end++;
  while (end > 0 && name[end - 1] == ' ') end--;
  if (end == 0) {
    errno = ENOENT;
    return -1;
  }
  if (end >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(path, name, (size_t)end);
  path[end] = '\0';
  return 0;
}

/* The directory that holds path: everything before its last slash. */
static void directory_of(char* directory, const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == NULL) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    memcpy(directory, path, (size_t)(slash - path));
    directory[slash - path] = '\0';
  }
}

/* Set by the timer of a wait for a moment (see take_for_a_moment): a
 * blocking flock cut by it gives up as if the lock were busy. */
static volatile sig_atomic_t moment_over;

static int retry_flock(int fd, int operation) {
  int result;
  if (moment_over && !(operation & LOCK_NB)) {
    errno = EWOULDBLOCK;
    return -1;
  }
  do result = flock(fd, operation);
  while (result != 0 && errno == EINTR && !moment_over);
  if (result != 0 && errno == EINTR) errno = EWOULDBLOCK;
  return result;
}

static void release_directory(void) {
  if (directory_fd >= 0) close(directory_fd);
  directory_fd = -1;
  creating = 0;
}

/* Locks the directory of path, shared or exclusive. -1 with errno
 * EWOULDBLOCK when another process holds it and mode is QMRT_TRY. */
static int lock_directory(const char* path, int exclusive, int mode) {
  char directory[PATH_MAX];
  int operation = (exclusive ? LOCK_EX : LOCK_SH) | (mode == QMRT_TRY ? LOCK_NB : 0);
  directory_of(directory, path);
  directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return -1;
  if (retry_flock(directory_fd, operation) != 0) {
    int error = errno;
    release_directory();
    errno = error;
    return -1;
  }
  return 0;
}

static int busy(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

static int lock_file_as(const char* path, int operation);

/* Opens and locks the file that path names; the lock is taken on the file
 * the name still names once it is held (a file replaced while this process
 * waited is locked anew). */
static int lock_file(const char* path, int mode) {
  return lock_file_as(path, LOCK_EX | (mode == QMRT_TRY ? LOCK_NB : 0));
}

static int lock_file_as(const char* path, int operation) {
  for (;;) {
    unsigned long long held_device, held_inode, named_device, named_inode;
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? QMRT_MISSING : fail();
    if (retry_flock(fd, operation) != 0) {
      int error = errno;
      close(fd);
      return busy(error) ? QMRT_IN_USE : fail_with(error);
    }
    int error = qmrt_identity(fd, "", &held_device, &held_inode, NULL);
    if (error != 0) {
      close(fd);
      return fail_with(error);
    }
    if (qmrt_identity(AT_FDCWD, path, &named_device, &named_inode, NULL) == 0 &&
        named_device == held_device && named_inode == held_inode) {
      lock_fd = fd;
      return QMRT_OK;
    }
    close(fd);
  }
}

int qmrt_lock(const char* name, int length, int mode) {
  char path[PATH_MAX];
  int result;
  if (lock_fd >= 0) close(lock_fd);
  lock_fd = -1;
  times_kind = 0;
  if (copy_name(path, name, length) != 0) return fail();
  /* A shared lock of the directory waits out a process that is creating a
   * file there; a directory that cannot be opened only loses that guard. */
  if (!creating && lock_directory(path, 0, mode) != 0) {
    if (busy(errno)) return QMRT_IN_USE;
  }
  result = lock_file(path, mode);
  release_directory();
  return result;
}

/* One try of qmrt_take, blocking or not as operation says. A file being
 * created in the directory is waited out under the directory's shared
 * lock, as in qmrt_lock. */
static int take_once(const char* path, int operation) {
  int result;
  int mode = (operation & LOCK_NB) ? QMRT_TRY : QMRT_WAIT;
  if (lock_directory(path, 0, mode) != 0 && busy(errno)) return QMRT_IN_USE;
  result = lock_file_as(path, operation);
  release_directory();
  return result;
}

static void end_moment(int signal_number) {
  (void)signal_number;
  moment_over = 1;
}

/* A blocking take cut off after TAKE_PATIENCE_MS by a one-shot timer: the
 * kernel hands the lock over the moment it is let go, to the programs in
 * the order the kernel wakes them, where a loop of tries would leave the
 * file idle between them. */
static int take_for_a_moment(const char* path, int operation) {
  struct sigaction alarm_action, alarm_before;
  struct itimerval moment, timer_before;
  int result = take_once(path, operation | LOCK_NB);
  if (result != QMRT_IN_USE) return result;
  memset(&alarm_action, 0, sizeof alarm_action);
  alarm_action.sa_handler = end_moment;
  sigemptyset(&alarm_action.sa_mask);
  if (sigaction(SIGALRM, &alarm_action, &alarm_before) != 0) return fail();
  memset(&moment, 0, sizeof moment);
  moment.it_value.tv_sec = TAKE_PATIENCE_MS / 1000;
  moment.it_value.tv_usec = (TAKE_PATIENCE_MS % 1000) * 1000L;
  /* again every few milliseconds, for a signal that came between calls */
  moment.it_interval.tv_usec = 5000;
  moment_over = 0;
  if (setitimer(ITIMER_REAL, &moment, &timer_before) != 0) {
    int error = errno;
    sigaction(SIGALRM, &alarm_before, NULL);
    return fail_with(error);
  }
  result = take_once(path, operation);
  memset(&moment, 0, sizeof moment);
  setitimer(ITIMER_REAL, &moment, NULL);
  moment_over = 0;
  sigaction(SIGALRM, &alarm_before, NULL);
  setitimer(ITIMER_REAL, &timer_before, NULL);
  return result;
}

static int take_timed(const char* path, int operation, int mode) {
  if (mode == QMRT_WAIT) return take_once(path, operation);
  return take_for_a_moment(path, operation);
}

int qmrt_take(const char* name, int length, int kind, int mode) {
  char path[PATH_MAX];
  int operation = kind == QMRT_WRITING ? LOCK_EX : LOCK_SH;
  int result;
  long long asked;
  if (times_wanted < 0) times_wanted = getenv("QMRT_OPERATION_TIMES") != NULL;
  qmrt_unlock();
  if (copy_name(path, name, length) != 0) return fail();
  memcpy(taken_path, path, sizeof taken_path);
  /* a wait that goes on after "Waiting ..." counts from the first try */
  asked = times_wanted && mode == QMRT_WAIT && times_kind == '?' ? times_asked : now_us();
  result = take_timed(path, operation, mode);
  if (times_wanted) {
    times_kind = result == QMRT_OK ? (kind == QMRT_WRITING ? 'W' : 'R') : '?';
    times_asked = asked;
    times_taken = now_us();
  }
  return result;
}

int qmrt_create_begin(const char* name, int length, int mode) {
  char path[PATH_MAX];
  struct stat named;
  qmrt_unlock();
  if (copy_name(path, name, length) != 0) return fail();
  if (lock_directory(path, 1, mode) != 0) return busy(errno) ? QMRT_IN_USE : fail();
  if (stat(path, &named) == 0) {
    release_directory();
    return QMRT_EXISTS;
  }
  if (errno != ENOENT) {
    int error = errno;
    release_directory();
    return fail_with(error);
  }
  creating = 1;
  return QMRT_OK;
}

int qmrt_create_undo(const char* name, int length) {
  char path[PATH_MAX];
  if (!creating) return fail_with(EPERM);
  if (copy_name(path, name, length) != 0) return fail();
  if (unlink(path) != 0 && errno != ENOENT) {
    int error = errno;
    release_directory();
    return fail_with(error);
  }
  release_directory();
  return QMRT_OK;
}

/* A program that keeps the data file open from one operation to the next
 * (its pages in the database library's cache of this process) may use it
 * again only while no other program has written: every write of any
 * program adds a line to the journal, so the data file and the journal
 * being the same files, and the journal ending where it ended, as when the
 * lock was let go means that no program changed it; the data file's size
 * and times guard against a file put back from a copy, or written by
 * other tools. */
static struct {
  int valid;
  dev_t data_device;
  ino_t data_inode;
  unsigned long long journal_device, journal_inode;
  off_t data_size;
  long long journal_size;
  struct timespec data_modified, data_changed;
} kept_state;

static int same_time(struct timespec a, struct timespec b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* 0 with both files' state, 1 when the journal named is not the one this
   process holds, -1 (errno set) for a failure. */
static int state_now(const char* journal_name, struct stat* data, unsigned long long* device,
                     unsigned long long* inode, long long* size) {
  if (lock_fd >= 0 ? fstat(lock_fd, data) != 0 : stat(taken_path, data) != 0) return -1;
  int result = qmrt_journal_state(journal_name, device, inode, size);
  if (result > 1) errno = result;
  return result == 0 ? 0 : result == 1 ? 1 : -1;
}

int qmrt_state_keep(const char* journal_name) {
  struct stat data;
  unsigned long long device, inode;
  long long size;
  kept_state.valid = 0;
  int now = state_now(journal_name, &data, &device, &inode, &size);
  if (now < 0) return fail();
  if (now > 0) return fail_with(ESTALE);
  kept_state.data_device = data.st_dev;
  kept_state.data_inode = data.st_ino;
  kept_state.journal_device = device;
  kept_state.journal_inode = inode;
  kept_state.journal_size = size;
  kept_state.data_size = data.st_size;
  kept_state.data_modified = data.st_mtim;
  kept_state.data_changed = data.st_ctim;
  kept_state.valid = 1;
  return QMRT_OK;
}

int qmrt_state_same(const char* journal_name) {
  struct stat data;
  unsigned long long device, inode;
  long long size;
  if (!kept_state.valid || state_now(journal_name, &data, &device, &inode, &size) != 0) return 1;
  return data.st_dev == kept_state.data_device && data.st_ino == kept_state.data_inode &&
                 device == kept_state.journal_device && inode == kept_state.journal_inode &&
                 size == kept_state.journal_size && data.st_size == kept_state.data_size &&
                 same_time(data.st_mtim, kept_state.data_modified) &&
                 same_time(data.st_ctim, kept_state.data_changed)
             ? QMRT_OK
             : 1;
}

int qmrt_unlock(void) {
  if (lock_fd >= 0 && (times_kind == 'R' || times_kind == 'W')) note_times();
  if (times_kind != '?') times_kind = 0;
  if (lock_fd >= 0) close(lock_fd);
  lock_fd = -1;
  release_directory();
  return QMRT_OK;
}

int qmrt_directory(const char* name, int length, char* buffer, int size) {
  char path[PATH_MAX], directory[PATH_MAX], absolute[PATH_MAX];
  int used;
  if (copy_name(path, name, length) != 0) return fail();
  directory_of(directory, path);
  if (realpath(directory, absolute) == NULL) return fail();
  used = (int)strlen(absolute);
  if (size < 0 || used > size) return fail_with(ERANGE);
  memcpy(buffer, absolute, (size_t)used);
  memset(buffer + used, ' ', (size_t)(size - used));
  return used;
}

static void termination_signals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
}

int qmrt_hold_signals(void) {
  sigset_t set;
  if (signals_held) return QMRT_OK;
  termination_signals(&set);
  if (sigprocmask(SIG_BLOCK, &set, &signals_before) != 0) return fail();
  signals_held = 1;
  return QMRT_OK;
}

int qmrt_release_signals(void) {
  if (!signals_held) return QMRT_OK;
  signals_held = 0;
  if (sigprocmask(SIG_SETMASK, &signals_before, NULL) != 0) return fail();
  return QMRT_OK;
}

int qmrt_room(const char* name, int length, int margin) {
  char path[PATH_MAX], directory[PATH_MAX];
  struct statvfs fs;
  if (copy_name(path, name, length) != 0) return fail();
  directory_of(directory, path);
  if (statvfs(directory, &fs) != 0) return fail();
  if (margin < 0) margin = 0;
  return (unsigned long long)fs.f_bavail * fs.f_frsize >= (unsigned long long)margin ? QMRT_OK
                                                                                  : QMRT_SHORT;
}

int qmrt_check_start(const char* name, int length, int* verdict) {
  char path[PATH_MAX];
  struct stat file;
  off_t size = 0;
  pid_t child;
  int status;
  if (copy_name(path, name, length) == 0 && stat(path, &file) == 0) size = file.st_size;
  child = fork();
  if (child < 0) {
    fail();
    return QMRT_NO_CHILD;
  }
  if (child == 0) {
    alarm((unsigned)(CHECK_BASE_SECONDS + size / CHECK_BYTES_PER_SECOND));
    return QMRT_CHILD;
  }
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail();
  }
  /* The COBOL runtime ends a process that crashed with an exit status of
   * its own (the signal's number), so a verdict comes as VERDICT_BASE more
   * than itself, and any other end is a crash. */
  if (!WIFEXITED(status) || WEXITSTATUS(status) < VERDICT_BASE) return QMRT_KILLED;
  *verdict = WEXITSTATUS(status) - VERDICT_BASE;
  return QMRT_OK;
}

int qmrt_check_end(int verdict) { _exit(verdict + VERDICT_BASE); }

static int log_size(off_t* size) {
  struct stat log;
  if (fstat(STDERR_FILENO, &log) != 0) return -1;
  *size = log.st_size;
  return 0;
}

int qmrt_log_open(const char* name, int length) {
  struct stat log;
  int fd;
  if (copy_name(log_name, name, length) != 0) return fail();
  fd = open(log_name, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return fail();
  if (fstat(fd, &log) != 0 || dup2(fd, STDERR_FILENO) < 0) {
    int error = errno;
    close(fd);
    return fail_with(error);
  }
  close(fd);
  log_device = log.st_dev;
  log_inode = log.st_ino;
  log_open = 1;
  log_mark_size = log.st_size;
  return QMRT_OK;
}

int qmrt_log_mark(void) { return log_size(&log_mark_size) == 0 ? QMRT_OK : fail(); }

int qmrt_log_grown(void) {
  off_t size;
  if (log_size(&size) != 0) return fail();
  return size > log_mark_size ? QMRT_GROWN : QMRT_OK;
}

int qmrt_log_used(void) {
  off_t size;
  if (log_size(&size) != 0) return fail();
  return size > 0 ? QMRT_GROWN : QMRT_OK;
}

int qmrt_log_close(void) {
  struct stat log, named;
  if (!log_open) return QMRT_OK;
  log_open = 0;
  if (fstat(STDERR_FILENO, &log) != 0) return fail();
  /* Only the log this process opened, if the name still names it. */
  if (log.st_size == 0 && log.st_dev == log_device && log.st_ino == log_inode &&
      stat(log_name, &named) == 0 && named.st_dev == log_device && named.st_ino == log_inode &&
      unlink(log_name) != 0)
    return fail();
  return QMRT_OK;
}

static int write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      out_errno = errno;
      return -1;
    }
    if (written == 0) {
      out_errno = EIO;
      return -1;
    }
    data += written;
    size -= (size_t)written;
  }
  return 0;
}

static int flush_out(void) {
  size_t used = out_used;
  out_used = 0;
  return write_all(out_buffer, used);
}

static int append_out(const char* data, size_t size) {
  while (size > 0) {
    size_t room = sizeof out_buffer - out_used;
    size_t part = size < room ? size : room;
    memcpy(out_buffer + out_used, data, part);
    out_used += part;
    data += part;
    size -= part;
    if (out_used == sizeof out_buffer && flush_out() != 0) return -1;
  }
  return 0;
}

int qmrt_out_open(void) {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  out_used = 0;
  out_errno = 0;
  if (sigaction(SIGPIPE, &ignore, NULL) != 0) return fail();
  return QMRT_OK;
}

int qmrt_out_line(const char* text, int length) {
  if (out_errno != 0) return fail_with(out_errno);
  if (length < 0) length = 0;
  while (length > 0 && text[length - 1] == ' ') length--;
  if (append_out(text, (size_t)length) != 0 || append_out("\n", 1) != 0)
    return fail_with(out_errno);
  return QMRT_OK;
}

int qmrt_out_close(void) {
  struct stat out;
  if (out_errno != 0) return fail_with(out_errno);
  if (flush_out() != 0) return fail_with(out_errno);
  /* A file system may report the lack of room only when the data reaches
   * the disk: a regular file is synced. */
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && fsync(STDOUT_FILENO) != 0 &&
      errno != EINVAL) {
    out_errno = errno;
    return fail_with(out_errno);
  }
  return QMRT_OK;
}
