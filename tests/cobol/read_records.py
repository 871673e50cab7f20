#!/usr/bin/env python3
"""Prints the records of a generated program's indexed data file, one per
line in key order, as the file holds them, without the program's help.

    read_records.py DATAFILE [--layout] [--raw]

The file is read with Berkeley DB's own dump tool (db5.3_dump or db_dump),
so a test never depends on the program under test to see what it stored.
The file's own records (the control record and the journal, whose keys
begin with LOW-VALUE) are left out unless --layout is given. Every record
ends with its check value, eight hex digits of the CRC-32 of the bytes
before them: it is verified here and left out, and a record whose check
value does not hold is printed whole after "DAMAGED " (--raw: every record
as it is stored). Exit status 2 when the tool is missing, 1 when the dump
fails.
"""
import shutil
import subprocess
import sys
import zlib

CHECK_DIGITS = 8


def decode(line):
    out = bytearray()
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            if line[i + 1] == "\\":
                out.append(0x5C)
                i += 2
            else:
                out.append(int(line[i + 1:i + 3], 16))
                i += 3
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def records(path):
    tool = shutil.which("db5.3_dump") or shutil.which("db_dump")
    if tool is None:
        print("read_records: no db5.3_dump or db_dump", file=sys.stderr)
        sys.exit(2)
    run = subprocess.run([tool, "-p", path], capture_output=True, text=True,
                         encoding="latin-1")
    if run.returncode != 0:
        print("read_records: " + run.stderr.strip(), file=sys.stderr)
        sys.exit(1)
    lines = run.stdout.split("\n")
    body = lines[lines.index("HEADER=END") + 1:]
    pairs = []
    entries = [l[1:] for l in body if l.startswith(" ")]
    for key, data in zip(entries[0::2], entries[1::2]):
        pairs.append((decode(key), decode(data)))
    return pairs


def shown(data):
    """The record without its check value, or marked as damaged."""
    body, check = data[:-CHECK_DIGITS], data[-CHECK_DIGITS:]
    if len(data) > CHECK_DIGITS and check == b"%08X" % zlib.crc32(body):
        return body
    return b"DAMAGED " + data


def main():
    # Anything but a data file first would reach the dump tool as one of
    # its own options, and its usage would be printed instead of ours.
    if len(sys.argv) < 2 or sys.argv[1].startswith("-") or \
            any(a != "--layout" for a in sys.argv[2:]):
        print("usage: read_records.py DATAFILE [--layout]", file=sys.stderr)
        sys.exit(2)
    path = sys.argv[1]
    with_layout = "--layout" in sys.argv[2:]
    raw = "--raw" in sys.argv[2:]
    for key, data in records(path):
        if not with_layout and key[:1] == b"\0":
            continue
        sys.stdout.write((data if raw else shown(data)).decode("latin-1") + "\n")


if __name__ == "__main__":
    main()
