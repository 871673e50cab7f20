/* The runtime of the generated COBOL programs: what COBOL cannot say
 * portably (the lock of the data file, signals held back during a write,
 * the free space of a file system, the start check in a child process, the
 * log on standard error, output whose every write is checked), as one C
 * function per step.
 *
 * Calling conventions (GnuCOBOL 3.1.2, CALL STATIC "name" USING ...):
 * - A name is passed BY REFERENCE as a PIC X field together with its length
 *   BY VALUE: COBOL fields are not NUL-terminated. Trailing blanks and
 *   anything from a NUL on are not part of the name.
 * - Numbers are passed BY VALUE as int (a literal, or a PIC S9(9) BINARY or
 *   COMP-5 field), and come back as the int result (RETURNING into a PIC
 *   S9(9) BINARY field, tested through 88-levels). A number the function
 *   writes BY REFERENCE must be a PIC S9(9) COMP-5 field (BINARY is big-
 *   endian under -std=rm).
 * - Call with RETURNING: a CALL without it stores the result in RETURN-CODE,
 *   which would become the program's exit status.
 * - Every function returns QMRT_OK (0) on success and QMRT_FAILED (-1) on a
 *   failure of the operating system, whose text qmrt_error_text gives; other
 *   results are named below.
 *
 * The program calls these functions from one thread; the state they keep
 * (the lock, the held signals, the output buffer) is the process's. */
#ifndef QUELLMARK_QMRT_H
#define QUELLMARK_QMRT_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QMRT_OK = 0,
  QMRT_FAILED = -1,
  QMRT_IN_USE = 1,      /* qmrt_lock: another process holds the file */
  QMRT_MISSING = 2,     /* qmrt_lock: the file does not exist */
  QMRT_EXISTS = 3,      /* qmrt_create_begin: the file exists (now) */
  QMRT_SHORT = 1,       /* qmrt_room: less free space than asked */
  QMRT_CHILD = 1,       /* qmrt_check_start: this is the child */
  QMRT_KILLED = 2,      /* qmrt_check_start: the child ended by a signal */
  QMRT_NO_CHILD = 3,    /* qmrt_check_start: no child could be started */
  QMRT_GROWN = 1        /* qmrt_log_grown: the log grew since the mark */
};

/* How qmrt_lock, qmrt_take and qmrt_create_begin wait for another
 * process. */
enum { QMRT_TRY = 0, QMRT_WAIT = 1 };
/* What qmrt_take takes the file for. */
enum { QMRT_READING = 0, QMRT_WRITING = 1 };

/* The text of the last QMRT_FAILED (strerror of its errno, or a message of
 * the runtime), copied into buffer and padded with blanks to size bytes, as
 * a COBOL PIC X field expects. Returns the length of the text. */
int qmrt_error_text(char *buffer, int size);

/* The lock of the data file. It belongs to the file itself (its device and
 * inode, an flock on a descriptor of the file held for the whole run), so
 * that every path to the file is covered: hard and symbolic links, "..",
 * bind mounts. Berkeley DB without an environment takes no lock of its own
 * on the file, and its opens and closes do not drop this one.
 *
 * qmrt_lock: mode QMRT_TRY gives QMRT_IN_USE at once when another process
 * holds the file (or is creating a file in its directory, which takes
 * moments); QMRT_WAIT waits for it. QMRT_MISSING: there is no such
 * file, nothing is locked; create it between qmrt_create_begin and
 * qmrt_lock. A process holds one lock at a time; locking again first
 * releases the lock it holds. Its descriptor is inherited by a child, which
 * then holds the same lock. */
int qmrt_lock(const char *name, int length, int mode);
/* The lock of the data file for one operation: kind QMRT_READING shares
 * it with other readers, QMRT_WRITING holds it alone. It is the same lock
 * as qmrt_lock's (the file's own, on every path, gone with the process),
 * and it replaces any lock the process holds. The program opens the file
 * after taking it and closes it before qmrt_unlock, so that it never works
 * from pages that the database library read before another program wrote
 * (each process keeps its own page cache without an environment). Mode
 * QMRT_TRY tries for a moment (TAKE_PATIENCE_MS) and then gives
 * QMRT_IN_USE, so that the program can say that it waits before it calls
 * again with QMRT_WAIT, which waits as long as the others' operations
 * take. QMRT_MISSING: there is no such file. */
int qmrt_take(const char *name, int length, int kind, int mode);

/* Takes the directory's creation lock for a file that does not exist yet:
 * while it is held no other process can lock or create a file in that
 * directory, so no one sees the file half made. QMRT_OK: still missing,
 * create it now and then call qmrt_lock, which locks the new file and
 * releases the creation lock. QMRT_EXISTS: another process made it
 * meanwhile; nothing is held (call qmrt_lock). QMRT_IN_USE (mode QMRT_TRY):
 * another process is creating or locking a file in that directory. */
int qmrt_create_begin(const char *name, int length, int mode);
/* Removes the file that was being made since qmrt_create_begin (one that
 * could not be given its first records), and releases the creation lock.
 * Without the creation lock held it removes nothing: QMRT_FAILED (EPERM). */
int qmrt_create_undo(const char *name, int length);
/* Releases the lock of the file and the creation lock, if held. */
int qmrt_unlock(void);

/* Under the lock: qmrt_state_keep notes the data file (the one locked) and
 * its journal (JOURNAL_NAME, NUL-terminated) as they are when a program
 * lets go of the lock but keeps the file open; qmrt_state_same, after it
 * took the lock again, returns QMRT_OK when they are still the same files
 * and the journal as long (no program has written since: every write
 * appends to the journal) and the data file's size, modification and change
 * times the same, else 1 (the file must be opened anew). */
int qmrt_state_keep(const char *journal_name);
int qmrt_state_same(const char *journal_name);

/* The absolute path of the directory that holds the named file (which need
 * not exist), copied into buffer and padded with blanks to size bytes.
 * Returns its length, or QMRT_FAILED (a path longer than size: ERANGE). */
int qmrt_directory(const char *name, int length, char *buffer, int size);

/* The critical section of a write: the termination signals SIGHUP, SIGINT
 * and SIGTERM are held back from qmrt_hold_signals on and arrive at
 * qmrt_release_signals,
 * so that a write is never cut in half. Holding while held keeps them
 * held; one release ends the section. */
int qmrt_hold_signals(void);
int qmrt_release_signals(void);

/* The free space of the file system of the file's directory, as an
 * unprivileged process may use it. QMRT_OK: at least margin bytes (an
 * int: up to 2 GiB); QMRT_SHORT: less. */
int qmrt_room(const char *name, int length, int margin);

/* The start check in a child process with a time limit. In the child it
 * returns QMRT_CHILD with an alarm set (5 seconds, and one more for every
 * 4 MiB of the named file): run the check there and end the child with
 * qmrt_check_end(verdict). In the parent it waits for the child: QMRT_OK
 * with *verdict the verdict the child ended with (0 to 99), QMRT_KILLED when a
 * signal ended it (the alarm, or a crash in the database library, which the
 * COBOL runtime may turn into an exit of its own), and
 * QMRT_NO_CHILD when no child could be started (run the check in this
 * process). */
int qmrt_check_start(const char *name, int length, int *verdict);
/* Ends the child at once with the verdict as its exit status, without the
 * COBOL runtime's end of run (which would close the parent's files). Never
 * returns; declared int as cobc declares every static CALL. */
int qmrt_check_end(int verdict);

/* The log on standard error: the file opened for appending (created with
 * mode 0600) and made descriptor 2, so that the database library's messages
 * land there and never over the screen. qmrt_log_mark notes its size, and
 * qmrt_log_grown gives QMRT_GROWN when something was written to it since.
 * They work on whatever standard error is, a log opened here or not (a
 * terminal or a pipe never grows). qmrt_log_close removes the log this
 * process opened when it is still empty and its name still names it;
 * QMRT_FAILED when it cannot be removed. A log that cannot be opened is
 * QMRT_FAILED from qmrt_log_open, and standard error stays as it was. */
int qmrt_log_open(const char *name, int length);
int qmrt_log_mark(void);
int qmrt_log_grown(void);
int qmrt_log_close(void);
/* QMRT_GROWN when the log holds anything (0 bytes: QMRT_OK). */
int qmrt_log_used(void);

/* Checked output on standard output. qmrt_out_open makes a write to a
 * closed pipe an error (EPIPE) rather than a signal that ends the program.
 * qmrt_out_line buffers the text without its trailing blanks and a line
 * feed (what a LINE SEQUENTIAL WRITE writes) and writes the buffer with
 * write(2) whenever it fills; qmrt_out_close writes the rest and, for a
 * regular file, syncs it. After the first failure every further call fails
 * with the same error, so a program may check each call or only the
 * close. */
int qmrt_out_open(void);
int qmrt_out_line(const char *text, int length);
int qmrt_out_close(void);

#ifdef __cplusplus
}
#endif

#endif
