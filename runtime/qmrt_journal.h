/* The journal of a data file: every record operation that a generated
   program confirms, appended to NAME.journal and synced before the user is
   told, so that the recovery tool (data/qm-recover) can give back every
   confirmed record even when a crash has left the data file unreadable.

   The file is text: a first line "QMJOURNAL 1 RECORD-LENGTH KEY-LENGTH",
   then one line per operation, its letter (W the file's own records as
   created, A add, C change, D delete, I a record added by an import), a
   blank and the record in hex (RECORD-LENGTH bytes, ending in its check
   value). A line cut by a crash is shorter or lacks its line feed, and is
   not a confirmed operation. After the last line the file may hold NUL
   bytes, room made ahead for the lines to come: the journal ends at its
   last byte that is not NUL, and its size below is that end.

   One journal is open per process. Every call returns 0 or an errno value
   (QMRT_JOURNAL_OTHER for a journal of another record layout). */
#ifndef QMRT_JOURNAL_H
#define QMRT_JOURNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The device, inode and (SIZE not NULL) size of the file FD (PATH "") or
   PATH (relative to the directory FD, AT_FDCWD for the current one),
   without its times. 0 or an errno value. */
int qmrt_identity(int fd, const char *path, unsigned long long *device, unsigned long long *inode,
                  long long *size);

/* Returned by qmrt_journal_open for a journal whose first line names
   other lengths, or is not a journal's. */
#define QMRT_JOURNAL_OTHER 1000

/* Opens (creating it when missing, with its first line) the journal
   NAME, a NUL-terminated path, for appending. */
int qmrt_journal_open(const char *name, int record_length, int key_length);

/* Appends one operation: op[0] and the record_length bytes of record.
   It is kept in a buffer and written with the next sync (or close, or
   when the buffer is full): a failure to write it may be reported there. */
int qmrt_journal_put(const char *op, const unsigned char *record);

/* Writes every line appended so far and starts taking them to the disk,
   without waiting: an operation then writes the data file, whose sync
   runs beside the journal's, and qmrt_journal_sync after it waits for the
   lines (about a third less time than the two syncs one after the other).
   A failure to write them is reported here. */
int qmrt_journal_start(void);

/* Writes every line appended so far and makes it durable (fdatasync). */
int qmrt_journal_sync(void);

/* The size in bytes of the journal that NAME names now, in *size (the one
   this process holds is followed first when it was replaced). */
int qmrt_journal_size(long long *size);

/* The journal NAME names now, when it is the one this process holds (0):
   its device, inode and size. 1 when NAME is another file or no journal is
   held; else an errno value. */
int qmrt_journal_state(const char *name, unsigned long long *device, unsigned long long *inode,
                       long long *end);

/* The journal's last operation, read from the file NAME (it need not be
   open in this process): its letter in *op and its record in record
   (record_length bytes), and the journal's size in *size. *op is a blank
   when the journal holds no whole line of an operation after its first.
   Returns 0 or an errno value. */
int qmrt_journal_last(const char *name, int record_length, char *op, unsigned char *record,
                      long long *size);

/* Takes back the lines appended after the journal was SIZE bytes long
   (an operation whose write failed after its line was synced): the
   journal is cut back to SIZE and synced. Lines still in the buffer are
   dropped. */
int qmrt_journal_undo(long long size);

/* Closes the journal; a later put fails with EBADF until it is opened. */
int qmrt_journal_close(void);

/* The state at a clean end: the device, inode, size and modification and
   change times of the data file and of its journal, written to STATE_NAME
   (through a new file renamed over it, synced, its directory synced) by a
   run that ended with everything it did confirmed. A start that finds both
   files as the state says need not read the whole file for damage. */
int qmrt_clean_save(const char *data_name, const char *journal_name, const char *state_name);

/* 0 when STATE_NAME holds a clean end's state and both files are exactly
   as it says; 1 otherwise (no state, another one, a file changed, gone or
   replaced). */
int qmrt_clean_matches(const char *data_name, const char *journal_name, const char *state_name);

/* Removes the state before anything is written, and syncs the directory:
   a run that does not end cleanly leaves none. A state already gone is
   no failure. */
int qmrt_clean_forget(const char *state_name);

/* Several programs on one file: the state a run can vouch for, noted under
   the data file's lock. KIND QMRT_CLEAN_CHECKED after the start's check;
   QMRT_CLEAN_BEFORE_WRITE under the lock for writing (the state is lost when
   another program wrote since, and STATE_NAME is forgotten);
   QMRT_CLEAN_AFTER_WRITE once the write is synced and the file closed;
   QMRT_CLEAN_LOST when another program's operation was found cut off.
   Returns 0 or an errno value (of the forgetting). */
enum { QMRT_CLEAN_CHECKED = 0, QMRT_CLEAN_BEFORE_WRITE = 1, QMRT_CLEAN_AFTER_WRITE = 2,
       QMRT_CLEAN_LOST = 3 };
int qmrt_clean_note(const char *data_name, const char *journal_name, const char *state_name,
                    int kind);

/* qmrt_clean_save, but only when both files are still in the state noted:
   -1 (nothing saved) when the run cannot vouch for them. */
int qmrt_clean_keep(const char *data_name, const char *journal_name, const char *state_name);

#ifdef __cplusplus
}
#endif

#endif
