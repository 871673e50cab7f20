#!/usr/bin/env python3
"""Says whether a data file's journal is ahead of it: "ahead" when the
journal holds an operation that the file does not show as done (the control
record's journal size, "J=" and 18 digits after its own bytes, is not the
journal's size, or the journal's last add, change or delete is not on file
as the journal has it), else "even". Read with the dump tool and from the
journal itself, never through the program under test.

    journal_state.py DATAFILE KEY-LENGTH
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read_records  # noqa: E402

LAYOUT_AND_COUNT = 18 + 9 + 1


def main():
    path, key_length = sys.argv[1], int(sys.argv[2])
    pairs = read_records.records(path)
    control = pairs[0][1]
    place = key_length + LAYOUT_AND_COUNT + key_length
    progress = control[place:place + 20].decode("latin-1")
    journal = path + ".journal"
    with open(journal, "rb") as f:
        text = f.read().rstrip(b"\0")  # room made ahead for lines to come
    size = len(text)
    lines = text.split(b"\n")
    ahead = progress.startswith("J=") and int(progress[2:]) != size
    last = lines[-2] if len(lines) > 2 else b""
    if last[:1] in (b"A", b"C", b"D"):
        image = bytes.fromhex(last[2:].decode())
        on_file = {key: data for key, data in pairs}
        held = on_file.get(image[:key_length])
        if last[:1] == b"D":
            ahead = ahead or held is not None
        else:
            ahead = ahead or held != image
    print("ahead" if ahead else "even")


if __name__ == "__main__":
    main()
