#!/usr/bin/env python3
"""Input generators for Quellmark's benchmarks.

Each generator writes a directory that Quellmark can run in: a template
(tmpl.txt) and a skeleton (RMCBL-I.QVX), both with CR LF line ends. Where the
output is easy to predict, the generator also writes expected.cbl, the exact
output program, so that a benchmark can check that it measured a correct run.

    make_inputs.py plain  DIR SIZE_BYTES   plain lines only (no "&", no directives)
    make_inputs.py macros DIR LINES        plain lines with three macros each
    make_inputs.py fields DIR SIZE_BYTES   a 62-field template, 55-line field blocks

make_csv (no command line: it needs the source tree) writes the CSV
benchmark's records and its two bare COBOL skeletons.
"""

import os
import sys

CRLF = b"\r\n"
CHUNK = 1 << 20  # lines are written in chunks of about a megabyte

# Entries of every benchmark template; the macro benchmark's sed script uses
# the same values.
ENTRY_A = "CUSTOMERS"
ENTRY_R = "CUST-REC"
ENTRY_C = "CUST-CODE"


def _write_repeated(path, unit, size, head=b""):
    """Writes head, then whole copies of unit up to about size bytes."""
    copies = max(1, (size - len(head)) // len(unit))
    block_copies = max(1, CHUNK // len(unit))
    block = unit * block_copies
    with open(path, "wb") as out:
        out.write(head)
        left = copies
        while left >= block_copies:
            out.write(block)
            left -= block_copies
        out.write(unit * left)
    return copies


def _template(layout, names, entries):
    lines = list(layout) + ["$"] + ["N" + n for n in names] + ["$"] + list(entries)
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def small_template():
    """One drawn field, one name, the three entries the macros read."""
    return _template(
        ["; benchmark template", "                    BENCHMARK", "", "Code: @9999@"],
        ["CUST-CODE"],
        ["A:" + ENTRY_A, "R:" + ENTRY_R, "C:" + ENTRY_C, "P:0"],
    )


def plain_unit():
    """About 64 KB of COBOL-like lines: each starts with blanks, none holds "&"."""
    shapes = [
        "       PROCEDURE DIVISION.",
        "           MOVE WS-FIELD-{0:04d} TO OUT-FIELD-{0:04d}.",
        "           PERFORM {0:04d}-READ-RECORD THRU {0:04d}-EXIT.",
        "      *    Section {0:04d}: keeps the record counters in step.",
        "           IF WS-COUNT-{0:04d} GREATER THAN 99 GO TO {0:04d}-EXIT.",
        "           ADD 1 TO WS-COUNT-{0:04d}.",
        "",
        "       {0:04d}-EXIT.",
        "           EXIT.",
        "           DISPLAY \"RECORD \" WS-KEY LINE 10 POSITION {0:04d} LOW.",
    ]
    lines = []
    for i in range(1000):
        lines.append(shapes[i % len(shapes)].format(i))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def macro_unit():
    """Lines whose first ampersand opens a macro, three macros in each."""
    shapes = [
        "       MOVE &A& TO &R& OF &C&.",
        "           IF &C& OF &R& EQUAL &A& NEXT SENTENCE.",
        "           WRITE &R& FROM &A& INVALID KEY MOVE &C& TO WS-KEY.",
        "       FD  &A& LABEL RECORD &R& VALUE OF &C&.",
    ]
    return ("\r\n".join(shapes * 250) + "\r\n").encode("ascii")


def make_plain(directory, size):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "tmpl.txt"), "wb") as f:
        f.write(small_template())
    _write_repeated(os.path.join(directory, "RMCBL-I.QVX"), plain_unit(), size)


def make_macros(directory, lines):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "tmpl.txt"), "wb") as f:
        f.write(small_template())
    unit = macro_unit()
    unit_lines = unit.count(b"\n")
    _write_repeated(os.path.join(directory, "RMCBL-I.QVX"), unit, (lines // unit_lines) * len(unit))
    expected = (unit.replace(b"&A&", ENTRY_A.encode())
                    .replace(b"&R&", ENTRY_R.encode())
                    .replace(b"&C&", ENTRY_C.encode()))
    _write_repeated(os.path.join(directory, "expected.cbl"), expected,
                    (lines // unit_lines) * len(expected))


# The 62-field screen: a title row, then rows of three labelled fields.
FIELD_COUNT = 62
PICTURES = ["XXXXXXXXXX", "99999", "AAAAAA", "9999V99", "X(8)", "ZZZ9"]


def field_layout():
    """Layout lines and, per field, (picture, row, column, name)."""
    layout = ["; 62 fields, three to a row", "                         FIELD BLOCK BENCHMARK"]
    fields = []
    row = 1
    number = 0
    while number < FIELD_COUNT:
        row += 1
        text = ""
        for _ in range(3):
            if number == FIELD_COUNT:
                break
            number += 1
            picture = PICTURES[number % len(PICTURES)]
            start = len(text)
            label = "F{:02d}: ".format(number)
            column = start + len(label) + 1
            text += label + "@" + picture + "@"
            text += " " * (26 * ((start // 26) + 1) - len(text))
            fields.append((picture, row, column, "FIELD-NAME-{:02d}".format(number)))
        layout.append(text.rstrip())
    return layout, fields


# 55 block lines, cycling through these shapes.
BLOCK_SHAPES = [
    "           DISPLAY &I& LINE &L& POSITION &P& &V&.",
    "           ACCEPT &I& LINE &L& POSITION &P& &V& TAB.",
    "       01  &I& PIC &E&.",
    "           MOVE &Z& TO &I&.",
    "           IF &I& EQUAL &Z& GO TO &H&-EXIT.",
    "      *    FIELD &I& LENGTH&B&, NEXT &J&.",
    "           PERFORM &I&-CHECK THRU &I&-EXIT.",
    "       &I&-EXIT.",
    "           EXIT.",
    "           MOVE &I& TO &A& OF &R&.",
    "",
]
BLOCK_LINES = 55


def _block_value(code, f, fields):
    """The macro values the block shapes use, for field f (1..62)."""
    picture, row, column, name = fields[f - 1]
    alphanumeric = "X" in picture or "A" in picture
    n = len(fields)
    if code == "I":
        return name
    if code == "L":
        return " {}".format(row)
    if code == "P":
        return " {}".format(column)
    if code == "V":
        return "" if alphanumeric else "CONVERT"
    if code == "E":
        return picture
    if code in "BX":
        return " {}".format(len(picture))
    if code == "Z":
        return "SPACES" if alphanumeric else "ZEROS"
    if code == "H":
        return "0" if f == 1 else fields[f - 2][3]
    if code == "J":
        return fields[f][3] if f < n else "0"
    if code == "A":
        return ENTRY_A
    if code == "R":
        return ENTRY_R
    raise ValueError(code)


def _expand(line, f, fields):
    out = []
    i = 0
    while i < len(line):
        if line[i] == "&":
            out.append(_block_value(line[i + 1], f, fields))
            i += 3
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def make_fields(directory, size):
    os.makedirs(directory, exist_ok=True)
    layout, fields = field_layout()
    with open(os.path.join(directory, "tmpl.txt"), "wb") as f:
        f.write(_template(layout, [fl[3] for fl in fields],
                          ["A:" + ENTRY_A, "R:" + ENTRY_R, "C:" + ENTRY_C, "P:0"]))
    block = [BLOCK_SHAPES[i % len(BLOCK_SHAPES)] for i in range(BLOCK_LINES)]
    head_lines = ["       IDENTIFICATION DIVISION.", "       PROGRAM-ID. FIELDS."]
    head = ("\r\n".join(head_lines) + "\r\n").encode("ascii")
    skeleton_unit = ("\r\n".join(["1"] + block + ["N"]) + "\r\n").encode("ascii")
    output_unit = ("".join(_expand(line, f, fields) + "\r\n"
                           for f in range(1, len(fields) + 1) for line in block)).encode("ascii")
    copies = max(1, (size - len(head)) // len(output_unit))
    _write_repeated(os.path.join(directory, "RMCBL-I.QVX"), skeleton_unit,
                    len(head) + copies * len(skeleton_unit), head)
    _write_repeated(os.path.join(directory, "expected.cbl"), output_unit,
                    len(head) + copies * len(output_unit), head)
    return copies


# The CSV benchmark: records of the tests' stock template, with no comma or
# quotation mark in a text, so that the bare loops below, which split at
# every comma and quote nothing, handle them as the CSV programs do.
CSV_HEADER = ("INV-CODE,INV-PRICE,INV-QTY,INV-AMOUNT,INV-BUDGET,INV-BALANCE,INV-RATE,"
              "INV-NOTE,INV-UNIT,INV-REMARK")

# The bare loops: generated from the same template, so that they have the
# same record, and compiled as the CSV programs are. The import splits each
# line at its commas and moves each piece to its field (NUMVAL for a number);
# the export writes each field of every record but the file's own (keys that
# begin with LOW-VALUE), a text without its trailing blanks and a number
# edited with a minus and its point. No checks, no layout record, no
# lock, no free-space check, no signals held, no sync.
_BARE_HEAD = """       IDENTIFICATION DIVISION.
       PROGRAM-ID. BARE.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT &A& ASSIGN TO "&C&"
               ORGANIZATION IS INDEXED
               ACCESS MODE IS DYNAMIC
               RECORD KEY IS QM-RECORD-KEY
               FILE STATUS IS QM-FILE-STATUS.
           SELECT QM-LINE-FILE ASSIGN TO {device}
               ORGANIZATION IS LINE SEQUENTIAL
               FILE STATUS IS QM-LINE-STATUS.
       DATA DIVISION.
       FILE SECTION.
       FD  &A&.
       01  &R&.
           05  QM-RECORD-KEY.
1
??             10  &I& PIC &E&.
N
C
           05  &I& PIC &E&.
N
       FD  QM-LINE-FILE.
       01  QM-LINE                 PIC X(8000).
       WORKING-STORAGE SECTION.
       01  QM-FILE-STATUS          PIC XX.
       01  QM-LINE-STATUS          PIC XX.
       01  QM-POS                  PIC 9(5).
       01  QM-N                    PIC X(40).
       01  QM-NCONVERT             PIC S9(18)V9(18).
       01  QM-EDIT                 PIC -(18)9.99.
       PROCEDURE DIVISION.
           SET ENVIRONMENT "COB_EXIT_WAIT" TO "N".
"""

BARE_IMPORT = _BARE_HEAD.format(device="KEYBOARD") + """           OPEN OUTPUT &A&.
           OPEN INPUT QM-LINE-FILE.
           READ QM-LINE-FILE.
           READ QM-LINE-FILE.
           PERFORM UNTIL QM-LINE-STATUS NOT = "00"
               MOVE 1 TO QM-POS
1
               UNSTRING QM-LINE DELIMITED BY "," INTO QM-N
                   WITH POINTER QM-POS
               PERFORM QM-TAKE&V&
               MOVE QM-N&V& TO &I&
N
               WRITE &R&
               READ QM-LINE-FILE
           END-PERFORM.
           CLOSE QM-LINE-FILE.
           CLOSE &A&.
           STOP RUN.
       QM-TAKE.
           CONTINUE.
       QM-TAKECONVERT.
           COMPUTE QM-NCONVERT = FUNCTION NUMVAL(QM-N).
"""

BARE_EXPORT = _BARE_HEAD.format(device="DISPLAY") + """           OPEN INPUT &A&.
           OPEN OUTPUT QM-LINE-FILE.
           MOVE "header" TO QM-LINE.
           WRITE QM-LINE.
           MOVE LOW-VALUES TO QM-RECORD-KEY.
           START &A& KEY IS GREATER THAN QM-RECORD-KEY.
           READ &A& NEXT RECORD.
           PERFORM UNTIL QM-FILE-STATUS NOT = "00"
               IF &R&(1:1) NOT = LOW-VALUE
                   MOVE SPACES TO QM-LINE
                   MOVE 1 TO QM-POS
1
                   MOVE &I& TO QM-N&V&
                   PERFORM QM-PUT&V&
N
                   WRITE QM-LINE
               END-IF
               READ &A& NEXT RECORD
           END-PERFORM.
           CLOSE QM-LINE-FILE.
           CLOSE &A&.
           STOP RUN.
       QM-PUT.
           STRING FUNCTION TRIM(QM-N TRAILING) "," DELIMITED BY SIZE
               INTO QM-LINE WITH POINTER QM-POS.
       QM-PUTCONVERT.
           MOVE QM-NCONVERT TO QM-EDIT.
           STRING FUNCTION TRIM(QM-EDIT) "," DELIMITED BY SIZE
               INTO QM-LINE WITH POINTER QM-POS.
"""


# The bare look-up: an open of the data file and a read of one key (the
# key in the environment variable QM_KEY), the least that a program that
# answers a look-up does. The bare append: the import's loop with OPEN I-O,
# into a file that holds records.
BARE_LOOKUP = _BARE_HEAD.format(device="DISPLAY") + """           OPEN INPUT &A&.
           ACCEPT QM-N FROM ENVIRONMENT "QM_KEY".
           MOVE QM-N TO QM-RECORD-KEY.
           READ &A& RECORD KEY IS QM-RECORD-KEY.
           OPEN OUTPUT QM-LINE-FILE.
           MOVE QM-FILE-STATUS TO QM-LINE.
           WRITE QM-LINE.
           CLOSE QM-LINE-FILE.
           CLOSE &A&.
           STOP RUN.
"""

BARE_APPEND = BARE_IMPORT.replace("           OPEN OUTPUT &A&.", "           OPEN I-O &A&.")


def with_check_value(bare):
    """A bare loop with the shipped programs' record, which ends with its
    check value: the same record, the check value left unchecked."""
    return bare.replace("N\n       FD  QM-LINE-FILE.",
                        "N\n           05  FILLER PIC X(8).\n       FD  QM-LINE-FILE.")


def store_key(i):
    """Six characters in base 36 (digits, then capitals), in the order of i."""
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    key = ""
    for _ in range(6):
        i, d = divmod(i, 36)
        key = digits[d] + key
    return key


def store_row(i):
    """Record i of the data file of a million records: the CSV benchmark's
    record with a key that has room for two million."""
    row = csv_row(i)
    return store_key(i) + row[row.index(","):]


def make_store(directory, records, extra, batches, template):
    """stock.txt (a copy of TEMPLATE), store.csv (RECORDS rows, even keys),
    extra-0.csv ... (BATCHES files of EXTRA rows each, odd keys spread over
    the file's, none twice), and the bare programs."""
    os.makedirs(directory, exist_ok=True)
    with open(template, "rb") as f, open(os.path.join(directory, "stock.txt"), "wb") as out:
        out.write(f.read())
    with open(os.path.join(directory, "store.csv"), "w", newline="\n") as out:
        out.write(CSV_HEADER + "\n")
        for i in range(0, 2 * records, 2):
            out.write(store_row(i) + "\n")
    step = max(batches, records // extra)
    for batch in range(batches):
        with open(os.path.join(directory, "extra-{}.csv".format(batch)), "w", newline="\n") as out:
            out.write(CSV_HEADER + "\n")
            for t in range(extra):
                out.write(store_row(2 * (t * step + batch) + 1) + "\n")
    for name, text in (("bare-lookup.QVX", BARE_LOOKUP), ("bare-out.QVX", BARE_EXPORT),
                       ("bare-append.QVX", BARE_APPEND)):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(with_check_value(text).replace("\n", "\r\n").encode("ascii"))


def csv_row(i):
    """Record i of the CSV benchmark, as the export program writes it."""
    return "K{:05d},{}.{:02d},{},{}.50,{},{},{}.25,Note {} of the file,kg,rem{}".format(
        i, i % 99999, i % 100, -(i % 999), i % 9999, i % 99999, -(i % 9999),
        (i % 999) - 500, i, i % 1000)


def make_csv(directory, records, template):
    """stock.txt (a copy of TEMPLATE), records.csv (the header and RECORDS
    rows), bare-in.QVX and bare-out.QVX (CR LF)."""
    os.makedirs(directory, exist_ok=True)
    with open(template, "rb") as f, open(os.path.join(directory, "stock.txt"), "wb") as out:
        out.write(f.read())
    with open(os.path.join(directory, "records.csv"), "w", newline="\n") as out:
        out.write(CSV_HEADER + "\n")
        for i in range(records):
            out.write(csv_row(i) + "\n")
    for name, text in (("bare-in.QVX", BARE_IMPORT), ("bare-out.QVX", BARE_EXPORT)):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(with_check_value(text).replace("\n", "\r\n").encode("ascii"))


# The field rules benchmark: a rule on every field of the stock template,
# each one that every row of csv_row keeps, so that every rule is checked
# and every row is added.
STOCK_RULES = {
    "INV-CODE": "required upper",
    "INV-PRICE": "range 0 99999.99",
    "INV-QTY": "required range -99999 0",
    "INV-AMOUNT": "range 0 99999.99",
    "INV-BUDGET": "range 0 999999",
    "INV-BALANCE": "range -9999 9999",
    "INV-RATE": "range -999.99 999.99",
    "INV-NOTE": "required",
    "INV-UNIT": "values kg g t default kg",
    "INV-REMARK": "required upper",
}


def add_stock_rules(directory):
    """stock.txt of DIRECTORY (from make_csv) with a V line of STOCK_RULES
    after each N line."""
    path = os.path.join(directory, "stock.txt")
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    out = []
    for line in lines:
        out.append(line)
        name = line[1:].decode("ascii") if line.startswith(b"N") else None
        if name in STOCK_RULES:
            out.append(b"V" + STOCK_RULES[name].encode("ascii"))
    with open(path, "wb") as f:
        f.write(b"\r\n".join(out))


def main(argv):
    if len(argv) != 4 or argv[1] not in ("plain", "macros", "fields"):
        sys.stderr.write(__doc__)
        return 2
    kind, directory, amount = argv[1], argv[2], int(float(argv[3]))
    {"plain": make_plain, "macros": make_macros, "fields": make_fields}[kind](directory, amount)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
