#!/usr/bin/env python3
"""Drives Quellmark in a tmux pane of 80 x 25 and checks the dialogue a person
sees: every text at its row and column, the colours of the field, its cursor
cell and the typed characters, Backspace, and the ends of a run.

It reads the pane's cells with their colours (capture-pane -e) into a grid of
its own, independently of the program's terminal code.

    dialogue_check.py PROGRAM

Exit status 0: passed; 77: skipped (no tmux); 1: failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DOT = "\u00b7"
# ANSI colour numbers as PC palette numbers (ANSI 1 is red, PC 1 is blue).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT = -1


class Pane:
    count = 0

    def __init__(self, program, work):
        # A server of its own for every pane, so that none meets a server
        # still shutting down.
        Pane.count += 1
        self.socket = "quellmark-dialogue-%d-%d" % (os.getpid(), Pane.count)
        self.work = work
        command = "cd %s && %s; echo EXIT=$?; sleep 600" % (work, program)
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "qm",
                  "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c '%s'" % command)
        self.tmux("set", "-g", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "qm", *keys)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "qm")

    def wait_for(self, needle, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.text():
                return
            time.sleep(0.05)
        raise AssertionError("the pane never showed %r:\n%s" % (needle, self.text()))

    def until(self, check, timeout=10.0):
        """The pane's cells once check (which raises AssertionError) passes on
        them; check's last failure when the deadline comes first."""
        deadline = time.time() + timeout
        while True:
            grid = self.cells()
            try:
                check(grid)
                return grid
            except AssertionError:
                if time.time() >= deadline:
                    raise
            time.sleep(0.05)

    def cells(self):
        """The pane as 25 rows of 80 (character, foreground, background)."""
        raw = self.tmux("capture-pane", "-p", "-e", "-t", "qm")
        grid = []
        fg, bg = DEFAULT, DEFAULT
        for line in raw.split("\n")[:25]:
            row = []
            for token in re.findall(r"\x1b\[([0-9;]*)m|(.)", line):
                if token[1]:
                    row.append((token[1], fg, bg))
                    continue
                fg, bg = apply_sgr(token[0], fg, bg)
            row += [(" ", fg, bg)] * (80 - len(row))
            grid.append(row)
        return grid

    def cursor_visible(self):
        return self.tmux("display", "-p", "-t", "qm", "#{cursor_flag}").strip() == "1"

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def apply_sgr(params, fg, bg):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = DEFAULT, DEFAULT
        elif 30 <= c <= 37:
            fg = ANSI_TO_PC[c - 30]
        elif 90 <= c <= 97:
            fg = 8 + ANSI_TO_PC[c - 90]
        elif c == 39:
            fg = DEFAULT
        elif 40 <= c <= 47:
            bg = ANSI_TO_PC[c - 40]
        elif 100 <= c <= 107:
            bg = 8 + ANSI_TO_PC[c - 100]
        elif c == 49:
            bg = DEFAULT
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            value = ANSI_TO_PC[n] if n < 8 else 8 + ANSI_TO_PC[n - 8] if n < 16 else n
            if c == 38:
                fg = value
            else:
                bg = value
            i += 2
        i += 1
    return fg, bg


def text_at(grid, row, column, length):
    return "".join(cell[0] for cell in grid[row - 1][column - 1:column - 1 + length])


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def light_grey_on_black(cell):
    return cell[1] in (7, DEFAULT) and cell[2] in (0, DEFAULT)


def expect_field(grid, row, typed, cursor_at, what):
    """Field of width 35 at (row, 23): typed characters bright white on
    black, the cursor cell black on light grey, dots elsewhere."""
    for column in range(23, 58):
        char, fg, bg = grid[row - 1][column - 1]
        offset = column - 23
        if column == cursor_at:
            expect(fg == 0 and bg == 7, "%s: cursor cell (%d,%d) is %r" % (what, row, column, grid[row - 1][column - 1]))
        elif offset < len(typed):
            expect(char == typed[offset] and fg == 15 and bg in (0, DEFAULT),
                   "%s: typed cell (%d,%d) is %r" % (what, row, column, grid[row - 1][column - 1]))
        else:
            expect(char == DOT, "%s: cell (%d,%d) should hold a dot: %r" % (what, row, column, char))


def check_start_and_typing(program, work):
    pane = Pane(program, work)
    try:
        pane.wait_for("Template filename")
        grid = pane.until(lambda g: expect_field(g, 12, "", 23, "fresh field"))
        expect(text_at(grid, 2, 23, 9) == "Quellmark", "title at (2, 23)")
        expect(text_at(grid, 3, 30, 17) == "Ver. 1.0 - Orvane", "version at (3, 30)")
        prompt = "Template filename (see example.txt for a template example)"
        expect(text_at(grid, 11, 12, len(prompt)) == prompt, "prompt at (11, 12)")
        expect(text_at(grid, 12, 22, 1) == "[" and text_at(grid, 12, 58, 1) == "]", "brackets")
        expect(all(light_grey_on_black(grid[1][c]) for c in range(22, 31)), "title colours")
        expect(not pane.cursor_visible(), "the terminal cursor is hidden")

        pane.keys("-l", "abc")
        pane.until(lambda g: expect_field(g, 12, "abc", 26, "after abc"))
        pane.keys("BSpace")
        # The cursor now stands on the c, which stays; the cell it left shows
        # a bright white dot.
        pane.until(lambda g: (
            expect(g[11][24] == ("c", 0, 7), "c highlighted after Backspace: %r" % (g[11][24],)),
            expect(g[11][25][0] == DOT and g[11][25][1] == 15, "bright dot after Backspace")))
        pane.keys("BSpace", "BSpace", "BSpace")  # the last one on the first cell changes nothing
        pane.keys("-l", "t.txt")
        pane.keys("Enter")
        pane.wait_for("Output filename")
        grid = pane.until(lambda g: expect_field(g, 14, "", 23, "output field"))
        expect(text_at(grid, 12, 23, 5) == "t.txt", "the name stays in its field")
        expect(text_at(grid, 12, 28, 30) == " " * 30, "the rest of the field is blanked")
        expect(text_at(grid, 13, 32, 15) == "Output filename", "output prompt at (13, 32)")
        expect(text_at(grid, 14, 22, 1) == "[" and text_at(grid, 14, 58, 1) == "]", "output brackets")
        pane.keys("-l", "OUT")
        pane.keys("Enter")
        pane.wait_for("EXIT=")
        text = pane.text()
        expect("EXIT=0" in text, "completion exits 0:\n" + text)
        lines = text.split("\n")
        done = [i for i, l in enumerate(lines) if l.startswith("Program Generated. If something is wrong")]
        expect(done, "closing line shown:\n" + text)
        expect(lines[done[0] + 1].startswith("Send your template to Orvane"), "second closing line")
        progress = " " * 21 + "Data Entry program generator in progress"
        expect(lines[done[0] - 13] == progress, "progress line 13 rows above the closing lines")
        with open(os.path.join(work, "OUT.CBL"), "rb") as f:
            expect(f.read() == b"       COPIED.\r\n", "output program")
    finally:
        pane.close()


def check_escape(program, work):
    before = sorted(os.listdir(work))
    pane = Pane(program, work)
    try:
        pane.wait_for("Template filename")
        pane.keys("-l", "t.txt")
        pane.keys("Enter")
        pane.wait_for("Output filename")
        pane.keys("-l", "NEVER")
        pane.keys("Escape")
        pane.wait_for("EXIT=")
        expect("EXIT=0" in pane.text(), "Escape exits 0")
        expect(sorted(os.listdir(work)) == before, "Escape creates nothing")
    finally:
        pane.close()


def check_not_found(program, work):
    pane = Pane(program, work)
    try:
        pane.wait_for("Template filename")
        pane.keys("-l", "missing.txt")
        pane.keys("Enter")
        pane.wait_for("EXIT=")
        text = pane.text()
        expect("File missing.txt not found" in text and "EXIT=0" in text, "not found:\n" + text)
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 77
    program = os.path.realpath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "t.txt"), "wb") as f:
            f.write(b"$\r\n$\r\n")
        with open(os.path.join(work, "RMCBL-I.QVX"), "wb") as f:
            f.write(b"       COPIED.\r\n")
        try:
            check_start_and_typing(program, work)
            os.remove(os.path.join(work, "OUT.CBL"))
            check_escape(program, work)
            check_not_found(program, work)
        except AssertionError as failure:
            print("FAIL:", failure)
            return 1
    print("dialogue checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
