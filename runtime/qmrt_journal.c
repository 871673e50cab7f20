/* The journal of a data file (qmrt_journal.h). */
#define _POSIX_C_SOURCE 200809L
#include "qmrt_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int journal_fd = -1;
static int journal_record_length;
static char *journal_line;  /* one operation's line, reused */
/* Lines not yet written: they go to the file with the next sync (or when
   the buffer is full), so that an import of many records makes one write
   call per buffer instead of one per record. Nothing is confirmed before
   its sync anyway. */
static char journal_buffer[65536];
static size_t journal_buffered;

/* Writes all of the buffer, or returns errno (ENOSPC for a write that
   stops short without one). */
static int write_all(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    bytes += done;
    size -= (size_t)done;
  }
  return 0;
}

static void header_of(char *out, size_t size, int record_length, int key_length) {
  snprintf(out, size, "QMJOURNAL 1 %d %d\n", record_length, key_length);
}

/* A journal that holds lines must begin with this program's first line.
   One that ends inside a line (a crash during its write) gets a line feed,
   so that the cut line stays apart from the next operation's. */
static int check_header(int fd, const char *expected, off_t size) {
  char first[64];
  size_t want = strlen(expected);
  ssize_t got = pread(fd, first, want, 0);
  if (got < 0) return errno;
  if ((size_t)got != want || memcmp(first, expected, want) != 0) return QMRT_JOURNAL_OTHER;
  char last;
  if (pread(fd, &last, 1, size - 1) != 1) return errno ? errno : EIO;
  if (last != '\n') {
    int result = write_all(fd, "\n", 1);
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

static int flush_buffer(void) {
  int result = write_all(journal_fd, journal_buffer, journal_buffered);
  journal_buffered = 0;
  return result;
}

int qmrt_journal_open(const char *name, int record_length, int key_length) {
  if (journal_fd >= 0) qmrt_journal_close();
  journal_buffered = 0;
  if (record_length <= 0) return EINVAL;
  int fd = open(name, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  char header[64];
  header_of(header, sizeof header, record_length, key_length);
  struct stat st;
  int result = fstat(fd, &st) == 0 ? 0 : errno;
  if (result == 0 && st.st_size == 0) {
    result = write_all(fd, header, strlen(header));
    if (result == 0 && fdatasync(fd) != 0) result = errno;
  } else if (result == 0) {
    result = check_header(fd, header, st.st_size);
  }
  if (result == 0) {
    char *line = realloc(journal_line, 2 * (size_t)record_length + 3);
    if (line == NULL) result = ENOMEM;
    else journal_line = line;
  }
  if (result != 0) {
    close(fd);
    return result;
  }
  journal_fd = fd;
  journal_record_length = record_length;
  journal_key_length = key_length;
  if (name != journal_name) snprintf(journal_name, sizeof journal_name, "%s", name);
  return 0;
}

/* Before the first line of an operation: the journal the name names now
   (the one this process holds was replaced while the data file's lock was
   let go). */
static int follow_journal(void) {
  struct stat held, named;
  if (journal_buffered != 0 || journal_name[0] == '\0') return 0;
  if (fstat(journal_fd, &held) != 0) return errno;
  if (stat(journal_name, &named) != 0) return errno == ENOENT ? 0 : errno;
  if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) return 0;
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
  if (size > sizeof journal_buffer) return write_all(journal_fd, journal_line, size);
  memcpy(journal_buffer + journal_buffered, journal_line, size);
  journal_buffered += size;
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
  struct stat st;
  if (fstat(journal_fd, &st) != 0) return errno;
  *size = (long long)st.st_size + (long long)journal_buffered;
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
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  *size = (long long)st.st_size;
  *op = ' ';
  /* the line, and the line end before it (of the first line or another) */
  size_t line = 2 * (size_t)record_length + 3;
  char *bytes = malloc(line + 1);
  if (bytes == NULL) {
    close(fd);
    return ENOMEM;
  }
  int result = 0;
  if ((off_t)(line + 1) <= st.st_size) {
    ssize_t got = pread(fd, bytes, line + 1, st.st_size - (off_t)(line + 1));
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
  return fdatasync(journal_fd) == 0 ? 0 : errno;
}

int qmrt_journal_close(void) {
  if (journal_fd < 0) return 0;
  int result = flush_buffer();
  if (close(journal_fd) != 0 && result == 0) result = errno;
  journal_fd = -1;
  return result;
}

/* One line that describes both files, or an errno value. */
static int describe(const char *data_name, const char *journal_name, char *out, size_t size) {
  struct stat data, journal;
  if (stat(data_name, &data) != 0 || stat(journal_name, &journal) != 0) return errno;
  snprintf(out, size,
           "QMCLEAN 1 %llu %llu %lld %lld.%09ld %lld.%09ld %llu %llu %lld %lld.%09ld %lld.%09ld\n",
           (unsigned long long)data.st_dev, (unsigned long long)data.st_ino,
           (long long)data.st_size, (long long)data.st_mtim.tv_sec, data.st_mtim.tv_nsec,
           (long long)data.st_ctim.tv_sec, data.st_ctim.tv_nsec,
           (unsigned long long)journal.st_dev, (unsigned long long)journal.st_ino,
           (long long)journal.st_size, (long long)journal.st_mtim.tv_sec, journal.st_mtim.tv_nsec,
           (long long)journal.st_ctim.tv_sec, journal.st_ctim.tv_nsec);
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
  result = write_all(fd, line, strlen(line));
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
