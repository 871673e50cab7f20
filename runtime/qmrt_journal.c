/* The journal of a data file (qmrt_journal.h). */
#define _GNU_SOURCE /* sync_file_range */
#include "qmrt_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

int qmrt_identity(int fd, const char *path, unsigned long long *device, unsigned long long *inode,
                  long long *size) {
  int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
#ifdef STATX_INO
  struct statx st;
  if (statx(fd, path, flags, STATX_INO | STATX_SIZE, &st) == 0) {
    *device = (unsigned long long)makedev(st.stx_dev_major, st.stx_dev_minor);
    *inode = (unsigned long long)st.stx_ino;
    if (size != NULL) *size = (long long)st.stx_size;
    return 0;
  }
  if (errno != ENOSYS) return errno;
#endif
  struct stat old;
  if (fstatat(fd, path, &old, flags) != 0) return errno;
  *device = (unsigned long long)old.st_dev;
  *inode = (unsigned long long)old.st_ino;
  if (size != NULL) *size = (long long)old.st_size;
  return 0;
}

static int journal_fd = -1;
static int journal_record_length;
static char *journal_line;  /* one operation's line, reused */
/* Lines not yet written: they go to the file with the next sync (or when
   the buffer is full), so that an import of many records makes one write
   call per buffer instead of one per record. Nothing is confirmed before
   its sync anyway. */
static char journal_buffer[65536];
static size_t journal_buffered;

/* The journal is made longer JOURNAL_CHUNK bytes at a time, NUL bytes
   written past its last line: a line then goes into room the file already
   has, and its sync writes the line's block alone, without the new size
   that an appended line makes the file system commit as well (measured:
   about a third of the sync). Its end is after its last byte that is not
   NUL, which no line holds. Every program writes at the end it finds under
   the data file's lock; this one's own is kept as a hint (journal_end), and
   the file's size as last seen (journal_room). */
#define JOURNAL_CHUNK 16384
static off_t journal_end = -1;
static off_t journal_room;

/* Writes all of the bytes at OFFSET, or returns errno (ENOSPC for a write
   that stops short without one). */
static int write_all_at(int fd, const char *bytes, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t done = pwrite(fd, bytes, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    bytes += done;
    size -= (size_t)done;
    offset += done;
  }
  return 0;
}

/* The end of the journal FD, and its last byte in *last (a line feed
   unless a crash cut the last line; NUL when empty). Where nothing was
   written since this program last looked, one read at the hint shows it;
   past the hint (other programs' lines) the file is read on to its first
   NUL byte; otherwise (a journal cut back, or none seen yet) it is read
   back from its size to its last byte that is not NUL. */
static int end_of(int fd, off_t hint, off_t *end, char *last, off_t *room) {
  char block[JOURNAL_CHUNK];
  ssize_t got;
  if (hint > 0) {
    got = pread(fd, block, 2, hint - 1);
    if (got < 0) return errno;
    if (got >= 1 && block[0] != '\0' && (got == 1 || block[1] == '\0')) {
      *end = hint;
      *last = block[0];
      return 0;
    }
    if (got == 2 && block[0] != '\0') {
      off_t at = hint;
      *last = block[1];
      for (;;) {
        got = pread(fd, block, sizeof block, at);
        if (got < 0) return errno;
        const char *nul = memchr(block, '\0', (size_t)got);
        if (nul != NULL) {
          if (nul > block) *last = nul[-1];
          *end = at + (nul - block);
          return 0;
        }
        if (got > 0) *last = block[got - 1];
        if ((size_t)got < sizeof block) {
          *end = at + got;
          return 0;
        }
        at += got;
      }
    }
  }
  unsigned long long device, inode;
  long long size;
  int known = qmrt_identity(fd, "", &device, &inode, &size);
  if (known != 0) return known;
  if (room != NULL) *room = (off_t)size;
  off_t at = (off_t)size;
  while (at > 0) {
    size_t want = at < (off_t)sizeof block ? (size_t)at : sizeof block;
    got = pread(fd, block, want, at - (off_t)want);
    if (got < 0) return errno;
    if ((size_t)got != want) return EIO;
    for (size_t i = want; i > 0; i--) {
      if (block[i - 1] != '\0') {
        *end = at - (off_t)want + (off_t)i;
        *last = block[i - 1];
        return 0;
      }
    }
    at -= (off_t)want;
  }
  *end = 0;
  *last = '\0';
  return 0;
}

/* Writes SIZE bytes at the journal's end AT, first making the file longer
   when they do not fit in its room: NUL bytes from after them to the next
   multiple of JOURNAL_CHUNK, written before them, so that a limit of the
   file's size or a full disk stops the program before its line rather
   than in the middle of it. Room that cannot be made is no failure (the
   line is written as an appended one would be). */
static int write_at_end(int fd, const char *bytes, size_t size, off_t at) {
  off_t after = at + (off_t)size;
  if (after > journal_room) {
    unsigned long long device, inode;
    long long size;
    if (qmrt_identity(fd, "", &device, &inode, &size) == 0) journal_room = (off_t)size;
  }
  if (after > journal_room) {
    static const char zeros[JOURNAL_CHUNK];
    off_t target = (after / JOURNAL_CHUNK + 1) * JOURNAL_CHUNK;
    if (write_all_at(fd, zeros, (size_t)(target - after), after) == 0) journal_room = target;
  }
  int result = write_all_at(fd, bytes, size, at);
  if (result == 0) {
    journal_end = after;
    if (after > journal_room) journal_room = after;
  }
  return result;
}

/* The end of the journal this process holds, found again (the hint then
   follows it). */
static int held_end(off_t *end, char *last) {
  int result = end_of(journal_fd, journal_end, end, last, &journal_room);
  if (result == 0) journal_end = *end;
  return result;
}

static void header_of(char *out, size_t size, int record_length, int key_length) {
  snprintf(out, size, "QMJOURNAL 1 %d %d\n", record_length, key_length);
}

/* A journal that holds lines must begin with this program's first line.
   One that ends inside a line (a crash during its write) gets a line feed,
   so that the cut line stays apart from the next operation's. */
static int check_header(int fd, const char *expected, off_t end, char last) {
  char first[64];
  size_t want = strlen(expected);
  ssize_t got = pread(fd, first, want, 0);
  if (got < 0) return errno;
  if ((size_t)got != want || memcmp(first, expected, want) != 0) return QMRT_JOURNAL_OTHER;
  if (last != '\n') {
    int result = write_at_end(fd, "\n", 1, end);
    if (result != 0) return result;
    if (fdatasync(fd) != 0) return errno;
  }
  return 0;
}

/* The journal's name and lengths, to open it again when it was replaced
   (qm-recover writes a new one, under the data file's lock, while other
   programs may run between their operations). */
static char journal_name[4096];
static int journal_key_length;

static unsigned long long journal_device, journal_inode;

/* Lines written at the journal's end as found now. A line that a crash
   cut off (in this program or another) gets its line feed first, so that
   it stays apart from these. */
static int write_lines(const char *bytes, size_t size) {
  off_t end;
  char last;
  int result = held_end(&end, &last);
  if (result != 0) return result;
  if (end > 0 && last != '\n') {
    result = write_at_end(journal_fd, "\n", 1, end);
    if (result != 0) return result;
    end++;
  }
  return write_at_end(journal_fd, bytes, size, end);
}

static int flush_buffer(void) {
  if (journal_buffered == 0) return 0;
  int result = write_lines(journal_buffer, journal_buffered);
  journal_buffered = 0;
  return result;
}

int qmrt_journal_open(const char *name, int record_length, int key_length) {
  if (journal_fd >= 0) qmrt_journal_close();
  journal_buffered = 0;
  if (record_length <= 0) return EINVAL;
  int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  char header[64];
  header_of(header, sizeof header, record_length, key_length);
  unsigned long long device = 0, inode = 0;
  off_t end = 0;
  char last = '\0';
  journal_room = 0;
  int result = qmrt_identity(fd, "", &device, &inode, NULL);
  if (result == 0) result = end_of(fd, -1, &end, &last, &journal_room);
  journal_end = end;
  if (result == 0 && end == 0) {
    result = write_at_end(fd, header, strlen(header), 0);
    if (result == 0 && fdatasync(fd) != 0) result = errno;
  } else if (result == 0) {
    result = check_header(fd, header, end, last);
  }
  if (result == 0) {
    char *line = realloc(journal_line, 2 * (size_t)record_length + 3);
    if (line == NULL) result = ENOMEM;
    else journal_line = line;
  }
  if (result != 0) {
    close(fd);
    journal_end = -1;
    return result;
  }
  journal_fd = fd;
  journal_device = device;
  journal_inode = inode;
  journal_record_length = record_length;
  journal_key_length = key_length;
  if (name != journal_name) snprintf(journal_name, sizeof journal_name, "%s", name);
  return 0;
}

/* Before the first line of an operation: the journal the name names now
   (the one this process holds was replaced while the data file's lock was
   let go). */
static int follow_journal(void) {
  unsigned long long device, inode;
  if (journal_buffered != 0 || journal_name[0] == '\0') return 0;
  int named = qmrt_identity(AT_FDCWD, journal_name, &device, &inode, NULL);
  if (named != 0) return named == ENOENT ? 0 : named;
  if (device == journal_device && inode == journal_inode) return 0;
  return qmrt_journal_open(journal_name, journal_record_length, journal_key_length);
}

int qmrt_journal_put(const char *op, const unsigned char *record) {
  static const char digits[] = "0123456789ABCDEF";
  if (journal_fd < 0) return EBADF;
  int followed = follow_journal();
  if (followed != 0) return followed;
  char *p = journal_line;
  *p++ = op[0];
  *p++ = ' ';
  for (int i = 0; i < journal_record_length; i++) {
    *p++ = digits[record[i] >> 4];
    *p++ = digits[record[i] & 0xF];
  }
  *p++ = '\n';
  size_t size = (size_t)(p - journal_line);
  if (journal_buffered + size > sizeof journal_buffer) {
    int result = flush_buffer();
    if (result != 0) return result;
  }
  if (size > sizeof journal_buffer) return write_lines(journal_line, size);
  memcpy(journal_buffer + journal_buffered, journal_line, size);
  journal_buffered += size;
  return 0;
}

int qmrt_journal_start(void) {
  if (journal_fd < 0) return EBADF;
  int result = flush_buffer();
  if (result != 0) return result;
#ifdef SYNC_FILE_RANGE_WRITE
  /* only a start: a file system without it leaves the work to the sync */
  (void)sync_file_range(journal_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return 0;
}

int qmrt_journal_sync(void) {
  if (journal_fd < 0) return EBADF;
  int result = flush_buffer();
  if (result != 0) return result;
  return fdatasync(journal_fd) == 0 ? 0 : errno;
}

int qmrt_journal_size(long long *size) {
  if (journal_fd < 0) return EBADF;
  int followed = follow_journal();
  if (followed != 0) return followed;
  off_t end;
  char last;
  int result = held_end(&end, &last);
  if (result != 0) return result;
  *size = (long long)end + (long long)journal_buffered;
  return 0;
}

int qmrt_journal_state(const char *name, unsigned long long *device, unsigned long long *inode,
                       long long *end) {
  if (journal_fd < 0) return 1;
  int named = qmrt_identity(AT_FDCWD, name, device, inode, NULL);
  if (named != 0) return named;
  if (*device != journal_device || *inode != journal_inode) return 1;
  off_t at;
  char last;
  int result = held_end(&at, &last);
  if (result != 0) return result;
  *end = (long long)at + (long long)journal_buffered;
  return 0;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int qmrt_journal_last(const char *name, int record_length, char *op, unsigned char *record,
                      long long *size) {
  if (record_length <= 0) return EINVAL;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  off_t end;
  char end_byte;
  int found = end_of(fd, -1, &end, &end_byte, NULL);
  if (found != 0) {
    close(fd);
    return found;
  }
  *size = (long long)end;
  *op = ' ';
  /* the line, and the line end before it (of the first line or another) */
  size_t line = 2 * (size_t)record_length + 3;
  char *bytes = malloc(line + 1);
  if (bytes == NULL) {
    close(fd);
    return ENOMEM;
  }
  int result = 0;
  if ((off_t)(line + 1) <= end) {
    ssize_t got = pread(fd, bytes, line + 1, end - (off_t)(line + 1));
    if (got < 0) {
      result = errno;
    } else if ((size_t)got == line + 1 && bytes[0] == '\n' && bytes[2] == ' ' &&
               bytes[line] == '\n') {
      int whole = 1;
      for (int i = 0; i < record_length && whole; i++) {
        int high = hex_value(bytes[3 + 2 * i]), low = hex_value(bytes[4 + 2 * i]);
        if (high < 0 || low < 0) whole = 0;
        else record[i] = (unsigned char)(high << 4 | low);
      }
      if (whole) *op = bytes[1];
    }
  }
  free(bytes);
  close(fd);
  return result;
}

int qmrt_journal_undo(long long size) {
  if (journal_fd < 0) return EBADF;
  journal_buffered = 0;
  if (ftruncate(journal_fd, (off_t)size) != 0) return errno;
  journal_end = (off_t)size;
  journal_room = (off_t)size;
  return fdatasync(journal_fd) == 0 ? 0 : errno;
}

int qmrt_journal_close(void) {
  if (journal_fd < 0) return 0;
  int result = flush_buffer();
  if (close(journal_fd) != 0 && result == 0) result = errno;
  journal_fd = -1;
  journal_end = -1;
  return result;
}

/* One line that describes both files, or an errno value: the data file
   whole (its times catch another tool's write in place), the journal by
   its device, inode and size only, since every program's operation
   changes the data file too, and a time asked for costs the journal's
   next sync (qmrt_identity). */
static int describe(const char *data_name, const char *journal_name, char *out, size_t size) {
  struct stat data;
  unsigned long long device, inode;
  long long length;
  if (stat(data_name, &data) != 0) return errno;
  int journal = qmrt_identity(AT_FDCWD, journal_name, &device, &inode, &length);
  if (journal != 0) return journal;
  snprintf(out, size, "QMCLEAN 2 %llu %llu %lld %lld.%09ld %lld.%09ld %llu %llu %lld\n",
           (unsigned long long)data.st_dev, (unsigned long long)data.st_ino,
           (long long)data.st_size, (long long)data.st_mtim.tv_sec, data.st_mtim.tv_nsec,
           (long long)data.st_ctim.tv_sec, data.st_ctim.tv_nsec, device, inode, length);
  return 0;
}

static int sync_directory_of(const char *name) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", name);
  int fd = open(dirname(copy), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

int qmrt_clean_save(const char *data_name, const char *journal_name, const char *state_name) {
  char line[512], temporary[4096];
  int result = describe(data_name, journal_name, line, sizeof line);
  if (result != 0) return result;
  snprintf(temporary, sizeof temporary, "%s.new", state_name);
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  result = write_all_at(fd, line, strlen(line), 0);
  if (result == 0 && fdatasync(fd) != 0) result = errno;
  if (close(fd) != 0 && result == 0) result = errno;
  if (result == 0 && rename(temporary, state_name) != 0) result = errno;
  if (result != 0) {
    unlink(temporary);
    return result;
  }
  return sync_directory_of(state_name);
}

int qmrt_clean_matches(const char *data_name, const char *journal_name, const char *state_name) {
  char now[512], saved[512];
  if (describe(data_name, journal_name, now, sizeof now) != 0) return 1;
  int fd = open(state_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t got = read(fd, saved, sizeof saved - 1);
  close(fd);
  if (got <= 0) return 1;
  saved[got] = '\0';
  return strcmp(now, saved) == 0 ? 0 : 1;
}

int qmrt_clean_forget(const char *state_name) {
  if (unlink(state_name) != 0) return errno == ENOENT ? 0 : errno;
  return sync_directory_of(state_name);
}

/* The state this program can vouch for: the one its start's check found,
   followed through its own writes. Another program's write in between (the
   state before a write is not the one noted) or an operation of another
   program found cut off loses it, and the run then keeps no clean end. */
static char clean_noted[512];

int qmrt_clean_note(const char *data_name, const char *journal_name, const char *state_name,
                    int kind) {
  char now[512];
  int known = describe(data_name, journal_name, now, sizeof now) == 0;
  switch (kind) {
    case QMRT_CLEAN_CHECKED:
      snprintf(clean_noted, sizeof clean_noted, "%s", known ? now : "");
      return 0;
    case QMRT_CLEAN_BEFORE_WRITE:
      if (!known || strcmp(now, clean_noted) != 0) clean_noted[0] = '\0';
      return qmrt_clean_forget(state_name);
    case QMRT_CLEAN_AFTER_WRITE:
      if (clean_noted[0] != '\0') snprintf(clean_noted, sizeof clean_noted, "%s", known ? now : "");
      return 0;
    default:
      clean_noted[0] = '\0';
      return 0;
  }
}

int qmrt_clean_keep(const char *data_name, const char *journal_name, const char *state_name) {
  char now[512];
  if (clean_noted[0] == '\0' || describe(data_name, journal_name, now, sizeof now) != 0 ||
      strcmp(now, clean_noted) != 0)
    return -1;
  return qmrt_clean_save(data_name, journal_name, state_name);
}
