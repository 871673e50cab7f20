#!/usr/bin/env python3
"""Counts the bytes Quellmark writes to a terminal.

    term_bytes.py PROGRAM DIR [CHARACTERS]

Starts PROGRAM in DIR on a pseudo-terminal of 80 x 25 (TERM=xterm-256color),
waits until the first screen is drawn and the output goes quiet, then types
CHARACTERS (default 20) into the template field one at a time, counting the
bytes written after each, and ends the run with Escape. Prints one JSON
object: the bytes of the first full draw, the bytes per typed character
(each, mean, max) and how the program ended.
"""

import fcntl
import json
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

QUIET = 0.25      # seconds without output that count as "done drawing"
FIRST_WAIT = 10.0  # the longest wait for the first screen
KEY_WAIT = 3.0     # the longest wait for the answer to one key


def read_until_quiet(fd, first_wait, quiet=QUIET):
    """Bytes written until the output has been quiet for `quiet` seconds
    (waiting at most first_wait for the first byte). None at end of output."""
    data = bytearray()
    deadline = time.monotonic() + first_wait
    while True:
        timeout = quiet if data else max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return bytes(data)
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: the program closed the terminal
            chunk = b""
        if not chunk:
            return bytes(data) if data else None
        data += chunk


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    program, directory = os.path.abspath(argv[1]), argv[2]
    count = int(argv[3]) if len(argv) > 3 else 20

    pid, fd = pty.fork()
    if pid == 0:
        # The child: its standard streams are the terminal's slave side.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(directory)
        env = dict(os.environ, TERM="xterm-256color", LINES="25", COLUMNS="80")
        os.execve(program, [program], env)

    result = {"first_draw": None, "per_char": [], "ended": None}
    try:
        first = read_until_quiet(fd, FIRST_WAIT)
        result["first_draw"] = len(first) if first else 0
        typed = "abcdefghijklmnopqrstuvwxyz0123456789"
        for i in range(count):
            os.write(fd, typed[i % len(typed)].encode())
            answer = read_until_quiet(fd, KEY_WAIT)
            if answer is None:
                result["ended"] = "output closed while typing"
                break
            result["per_char"].append(len(answer))
        os.write(fd, b"\x1b")
        read_until_quiet(fd, 3.0)
    finally:
        status = None
        for _ in range(50):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.1)
        else:
            os.kill(pid, signal.SIGTERM)
            _, status = os.waitpid(pid, 0)
            result["ended"] = result["ended"] or "killed after Escape"
        if result["ended"] is None and status is not None:
            result["ended"] = "exit status {}".format(os.waitstatus_to_exitcode(status))
        os.close(fd)

    per = result["per_char"]
    result["mean"] = sum(per) / len(per) if per else None
    result["max"] = max(per) if per else None
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
