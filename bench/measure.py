#!/usr/bin/env python3
"""Quellmark's benchmarks: speed and footprint, side by side with plain tools.

Run through bench/run, which builds the Release program first. Every input is
generated into a fresh directory under /tmp and removed at the end. Each
timing is the median of several runs (hyperfine's median when hyperfine is
installed); every Quellmark run is checked against the exact output it must
produce, so that a fast wrong run cannot pass.
"""

import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_inputs  # noqa: E402

KEYS = b"tmpl.txt\nOUT.CBL\n"
SED_SCRIPT = "s/&A&/{}/g;s/&R&/{}/g;s/&C&/{}/g".format(
    make_inputs.ENTRY_A, make_inputs.ENTRY_R, make_inputs.ENTRY_C)


class Run:
    def __init__(self, seconds, max_rss_kb, status):
        self.seconds, self.max_rss_kb, self.status = seconds, max_rss_kb, status


def run_once(argv, cwd=None, stdin=None, stdout_path=None):
    """One run: wall time, peak resident size (from wait4) and exit status."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL)
        if stdin is not None:
            try:
                child.stdin.write(stdin)
                child.stdin.close()
            except BrokenPipeError:
                pass
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout_path:
            out.close()
    return Run(seconds, usage.ru_maxrss, child.returncode)


def peak_rss_kb(argv, cwd=None, stdin=None):
    """Peak resident size of one run, in KB. /usr/bin/time starts the program
    from a process of its own size; wait4 from here would count this Python
    process too, whose size an exec keeps in the high-water mark."""
    if os.path.exists("/usr/bin/time"):
        with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as f:
            run_once(["/usr/bin/time", "-f", "%M", "-o", f.name] + argv, cwd=cwd, stdin=stdin)
            return int(f.read().split()[-1])
    return run_once(argv, cwd=cwd, stdin=stdin).max_rss_kb


def shell_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


class Timer:
    """Medians of repeated runs; several commands are run in turn, so that a
    slow phase of the machine hits all of them alike."""

    def __init__(self, runs):
        self.runs = runs
        self.hyperfine = shutil.which("hyperfine")

    def compare(self, commands):
        """commands: list of dicts with argv, cwd, stdin, out (file to remove
        before each run, and to write stdout to). Returns median seconds."""
        if self.hyperfine:
            return self._hyperfine(commands)
        samples = [[] for _ in commands]
        for c in commands:  # warm-up: page cache, dynamic loader
            self._one(c)
        for _ in range(self.runs):
            for c, s in zip(commands, samples):
                s.append(self._one(c).seconds)
        return [statistics.median(s) for s in samples]

    @staticmethod
    def _one(c):
        if c.get("out") and os.path.exists(c["out"]):
            os.remove(c["out"])
        return run_once(c["argv"], cwd=c.get("cwd"), stdin=c.get("stdin"),
                        stdout_path=c.get("stdout"))

    def _hyperfine(self, commands):
        lines, prepares = [], []
        for c in commands:
            line = " ".join(shell_quote(a) for a in c["argv"])
            if c.get("stdin") is not None:
                line = "printf %s {} | {}".format(shell_quote(c["stdin"].decode()), line)
            line += " > " + (shell_quote(c["stdout"]) if c.get("stdout") else "/dev/null")
            if c.get("cwd"):
                line = "cd {} && {}".format(shell_quote(c["cwd"]), line)
            lines.append(line)
            prepares.append("rm -f " + shell_quote(c["out"]) if c.get("out") else "true")
        with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
            report = f.name
        try:
            argv = [self.hyperfine, "--style", "none", "--warmup", "1", "--runs", str(self.runs),
                    "--export-json", report]
            for p, line in zip(prepares, lines):
                argv += ["--prepare", p, line]
            subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
            with open(report) as f:
                return [r["median"] for r in json.load(f)["results"]]
        finally:
            os.remove(report)


def quellmark_command(program, directory):
    out = os.path.join(directory, "OUT.CBL")
    return {"argv": [program], "cwd": directory, "stdin": KEYS, "out": out}


def check_run(program, directory, expected):
    """Runs once and compares OUT.CBL with the expected file. Returns a
    note: "ok", or what went wrong (exit status, final screen)."""
    out = os.path.join(directory, "OUT.CBL")
    screen = os.path.join(directory, "screen.txt")
    if os.path.exists(out):
        os.remove(out)
    r = run_once([program], cwd=directory, stdin=KEYS, stdout_path=screen)
    if r.status == 0 and os.path.exists(out) and filecmp.cmp(out, expected, shallow=False):
        return "ok"
    with open(screen, "rb") as f:
        tail = f.read()[-400:].decode("latin-1").strip().replace("\n", " | ")
    size = os.path.getsize(out) if os.path.exists(out) else None
    return "WRONG OUTPUT (exit {}, OUT.CBL {} bytes, expected {}; screen: {})".format(
        r.status, size, os.path.getsize(expected), tail)


def mb(n):
    return "{:.1f} MB".format(n / 1e6)


class Table:
    def __init__(self):
        self.rows = []
        self.missed = []

    def add(self, name, quellmark, reference, ratio, goal, met, note=""):
        self.rows.append((name, quellmark, reference, ratio, goal, met, note))
        if met == "NO":
            self.missed.append(name)

    def print(self):
        head = ("Measure", "Quellmark", "Reference", "Ratio", "Goal", "Met")
        cols = list(zip(*([head] + [r[:6] for r in self.rows])))
        widths = [max(len(str(x)) for x in c) for c in cols]
        fmt = "  ".join("{:<%d}" % w for w in widths)
        print(fmt.format(*head))
        print(fmt.format(*("-" * w for w in widths)))
        for r in self.rows:
            print(fmt.format(*(str(x) for x in r[:6])))
        notes = [(r[0], r[6]) for r in self.rows if r[6]]
        if notes:
            print()
            for name, note in notes:
                print("  {}: {}".format(name, note))


def bench_plain(args, tmp, timer, table):
    d = os.path.join(tmp, "plain")
    make_inputs.make_plain(d, args.plain_bytes)
    skeleton = os.path.join(d, "RMCBL-I.QVX")
    note = check_run(args.program, d, skeleton)
    copy = os.path.join(tmp, "cat.out")
    q, c = timer.compare([quellmark_command(args.program, d),
                          {"argv": ["cat", skeleton], "stdout": copy, "out": copy}])
    os.remove(copy)
    ratio = q / c
    table.add("plain copy, " + mb(os.path.getsize(skeleton)),
              "{:.3f} s".format(q), "cat {:.3f} s".format(c), "{:.2f}x".format(ratio),
              "<= 1.3x cat", "yes" if ratio <= 1.3 and note == "ok" else "NO",
              "" if note == "ok" else note)
    return d


def bench_macros(args, tmp, timer, table):
    d = os.path.join(tmp, "macros")
    make_inputs.make_macros(d, args.macro_lines)
    skeleton = os.path.join(d, "RMCBL-I.QVX")
    expected = os.path.join(d, "expected.cbl")
    note = check_run(args.program, d, expected)
    sed_out = os.path.join(tmp, "sed.out")
    q, s = timer.compare([quellmark_command(args.program, d),
                          {"argv": ["env", "LC_ALL=C", "sed", SED_SCRIPT, skeleton],
                           "stdout": sed_out, "out": sed_out}])
    if not filecmp.cmp(sed_out, expected, shallow=False):
        note = (note + "; " if note != "ok" else "") + "sed reference output differs"
    os.remove(sed_out)
    speedup = s / q
    table.add("macros, {:,} lines x 3".format(args.macro_lines),
              "{:.3f} s".format(q), "sed {:.3f} s".format(s), "{:.2f}x faster".format(speedup),
              ">= 2x faster than sed", "yes" if speedup >= 2 and note == "ok" else "NO",
              "" if note == "ok" else note)


def bench_fields(args, tmp, timer, table):
    d = os.path.join(tmp, "fields")
    make_inputs.make_fields(d, args.field_bytes)
    expected = os.path.join(d, "expected.cbl")
    note = check_run(args.program, d, expected)
    size = os.path.getsize(expected)
    copy = os.path.join(tmp, "cat.out")
    q, c = timer.compare([quellmark_command(args.program, d),
                          {"argv": ["cat", expected], "stdout": copy, "out": copy}])
    os.remove(copy)
    table.add("field blocks, 62 fields x 55 lines, {} out".format(mb(size)),
              "{:.0f} MB/s".format(size / q / 1e6), "cat {:.0f} MB/s".format(size / c / 1e6),
              "{:.2f}x cat time".format(q / c), "(report)", "-",
              "" if note == "ok" else note)


def bench_memory(args, tmp, table, plain_dir):
    small = os.path.join(tmp, "plain-small")
    make_inputs.make_plain(small, args.small_bytes)
    peaks = []
    for d in (small, plain_dir):
        out = os.path.join(d, "OUT.CBL")
        if os.path.exists(out):
            os.remove(out)
        peaks.append(peak_rss_kb([args.program], cwd=d, stdin=KEYS))
        os.remove(out) if os.path.exists(out) else None
    cat_peak = peak_rss_kb(["cat", os.path.join(plain_dir, "RMCBL-I.QVX")])
    small_size = os.path.getsize(os.path.join(small, "RMCBL-I.QVX"))
    big_size = os.path.getsize(os.path.join(plain_dir, "RMCBL-I.QVX"))
    flat = peaks[1] <= peaks[0] * 1.1 + 512
    for size, peak in ((small_size, peaks[0]), (big_size, peaks[1])):
        table.add("peak RSS, skeleton " + mb(size), "{:,} KB".format(peak),
                  "cat {:,} KB".format(cat_peak), "{:.1f}x".format(peak / max(cat_peak, 1)),
                  "< 10 MB, flat", "yes" if peak < 10 * 1024 and flat else "NO")


def shipped(args, name):
    """A shipped file: a skeleton as the build assembles it beside the
    program, anything else from data/."""
    if name.endswith(".QVX"):
        return os.path.join(os.path.dirname(os.path.abspath(args.program)), name)
    return os.path.join(args.source, "data", name)


def bench_startup(args, tmp, timer, table):
    d = os.path.join(tmp, "example")
    os.makedirs(d)
    for name in ("example.txt", "RMCBL-I.QVX"):
        shutil.copy(shipped(args, name), d)
    keys = b"example.txt\nOUT.CBL\n"
    r = run_once([args.program], cwd=d, stdin=keys)
    note = "" if r.status == 0 and os.path.exists(os.path.join(d, "OUT.CBL")) else \
        "the run on the example failed (exit {})".format(r.status)
    runs = timer.runs
    timer.runs = max(runs, 20)
    q, t = timer.compare([{"argv": [args.program], "cwd": d, "stdin": keys,
                           "out": os.path.join(d, "OUT.CBL")},
                          {"argv": ["true"]}])
    timer.runs = runs
    table.add("start-up, shipped example", "{:.1f} ms".format(q * 1e3),
              "true {:.1f} ms".format(t * 1e3), "{:.1f}x (+{:.1f} ms)".format(q / t, (q - t) * 1e3),
              "(report)", "-", note)


def bench_terminal(args, tmp, table):
    d = os.path.join(tmp, "terminal")
    os.makedirs(d)
    for name in ("example.txt", "RMCBL-I.QVX"):
        shutil.copy(shipped(args, name), d)
    try:
        done = subprocess.run([sys.executable, os.path.join(HERE, "term_bytes.py"), args.program, d,
                               str(args.typed)], capture_output=True, timeout=120, check=True)
        r = json.loads(done.stdout)
    except (subprocess.SubprocessError, ValueError) as e:
        table.add("terminal bytes per typed char", "-", "-", "-", "<= 64 B", "NO",
                  "pseudo-terminal measurement failed: {}".format(e))
        return
    if not r["per_char"] or not r["first_draw"]:
        table.add("terminal bytes per typed char", "-", "-", "-", "<= 64 B", "NO",
                  "no screen or no echo on the pseudo-terminal ({})".format(r["ended"]))
        return
    table.add("terminal bytes per typed char ({} typed)".format(len(r["per_char"])),
              "mean {:.1f} B, max {} B".format(r["mean"], r["max"]),
              "full draw {:,} B".format(r["first_draw"]),
              "{:.1%} of a draw".format(r["max"] / r["first_draw"]),
              "<= 64 B", "yes" if r["max"] <= 64 else "NO",
              "each: {}; run ended: {}".format(r["per_char"], r["ended"]))


def _generate_cobol(args, directory, skeleton, executable):
    """The program Quellmark writes from the stock template with the
    skeleton, compiled by data/cobc-compile. Returns None, or what failed."""
    scratch = os.path.join(directory, "gen-" + executable)
    os.makedirs(scratch)
    shutil.copy(os.path.join(directory, "stock.txt"), scratch)
    shutil.copy(skeleton, os.path.join(scratch, "RMCBL-I.QVX"))
    if run_once([args.program], cwd=scratch, stdin=b"stock.txt\nPROGRAM\n").status != 0:
        return "quellmark failed on " + os.path.basename(skeleton)
    done = subprocess.run([os.path.join(args.source, "data", "cobc-compile"),
                           os.path.join(scratch, "PROGRAM.CBL"),
                           os.path.join(directory, executable)], capture_output=True, text=True)
    if done.returncode != 0:
        return "{} does not compile: {}".format(os.path.basename(skeleton), done.stderr[-300:])
    return None



def _import_places(d):
    """The CSV records of the import measures in d, and the directories in
    which the generated and the bare program each load them."""
    ours, bare = os.path.join(d, "ours"), os.path.join(d, "bare")
    os.makedirs(ours)
    os.makedirs(bare)
    return os.path.join(d, "records.csv"), ours, bare


def _fresh_import(d, records, directory, exe):
    """One run of the import program exe of d into an empty data file in
    directory: the file, its journal and its clean-end state removed first."""
    return {"argv": ["sh", "-c", "rm -f stock.dat stock.dat.lock stock.dat.journal stock.dat.clean && exec {} < {}".format(
        shell_quote(os.path.join(d, exe)), shell_quote(records))], "cwd": directory}


def bench_csv(args, tmp, table):
    """The CSV programs on the records of the tests' stock template, each
    beside a bare COBOL loop of the same record (make_inputs.BARE_*): the
    import into an empty file, and the export of the file it wrote."""
    name = "csv {:,} records".format(args.csv_records)
    if not shutil.which("cobc"):
        for what in ("import", "export"):
            table.add("{} {}".format(name, what), "-", "-", "-", "<= 2x bare", "-",
                      "skipped: cobc (GnuCOBOL) is not installed")
        return
    d = os.path.join(tmp, "csv")
    make_inputs.make_csv(d, args.csv_records,
                         os.path.join(args.source, "tests", "fixtures-cobol", "stock.txt"))
    for skeleton, exe in ((shipped(args, "CSV-IN.QVX"), "import"),
                          (shipped(args, "CSV-OUT.QVX"), "export"),
                          (os.path.join(d, "bare-in.QVX"), "bare-import"),
                          (os.path.join(d, "bare-out.QVX"), "bare-export")):
        failed = _generate_cobol(args, d, skeleton, exe)
        if failed:
            for what in ("import", "export"):
                table.add("{} {}".format(name, what), "-", "-", "-", "<= 2x bare", "NO", failed)
            return
    records, ours, bare = _import_places(d)

    def fresh_import(directory, exe):
        return _fresh_import(d, records, directory, exe)

    def export(directory, exe, out):
        return {"argv": [os.path.join(d, exe)], "cwd": directory, "stdout": out}

    # One checked run of each: every record added, and exported as it came.
    notes = []
    r = run_once(fresh_import(ours, "import")["argv"], cwd=ours)
    exported = os.path.join(d, "exported.csv")
    e = run_once([os.path.join(d, "export")], cwd=ours, stdout_path=exported)
    if r.status != 0 or e.status != 0 or not filecmp.cmp(exported, records, shallow=False):
        notes.append("WRONG: import exit {}, export exit {}, export {} the input".format(
            r.status, e.status, "equals" if os.path.exists(exported) and
            filecmp.cmp(exported, records, shallow=False) else "differs from"))
    run_once(fresh_import(bare, "bare-import")["argv"], cwd=bare)
    bare_lines = os.path.join(d, "bare.csv")
    run_once([os.path.join(d, "bare-export")], cwd=ours, stdout_path=bare_lines)
    with open(bare_lines, "rb") as f:
        if sum(1 for _ in f) != args.csv_records + 1:
            notes.append("WRONG: the bare export did not write every record")

    timer = Timer(min(args.runs, 3))
    qi, bi = timer.compare([fresh_import(ours, "import"), fresh_import(bare, "bare-import")])
    out = os.path.join(d, "timed.csv")
    qe, be = timer.compare([export(ours, "export", out), export(ours, "bare-export", out)])
    for what, q, b, extra in (
            ("import", qi, bi, "every record is written with a free-space check, the "
                               "signals held, its check value and its journal line, and they are "
                               "synced to disk every thousandth record and at the end; the bare "
                               "loop does none of that"),
            ("export", qe, be, "")):
        ratio = q / b
        table.add("{} {}".format(name, what), "{:.2f} s".format(q), "bare {:.2f} s".format(b),
                  "{:.2f}x".format(ratio), "<= 2x bare",
                  "yes" if ratio <= 2 and not notes else "NO",
                  "; ".join(notes + ([extra] if extra else [])))


def bench_rules(args, tmp, table):
    """The import of the CSV benchmark's records with a rule on every field
    (make_inputs.STOCK_RULES), beside the same bare COBOL loop."""
    name = "csv {:,} records import, a rule on every field".format(args.csv_records)
    if not shutil.which("cobc"):
        table.add(name, "-", "-", "-", "<= 2x bare", "-", "skipped: cobc (GnuCOBOL) is not installed")
        return
    d = os.path.join(tmp, "rules")
    make_inputs.make_csv(d, args.csv_records,
                         os.path.join(args.source, "tests", "fixtures-cobol", "stock.txt"))
    make_inputs.add_stock_rules(d)
    for skeleton, exe in ((shipped(args, "CSV-IN.QVX"), "import"),
                          (os.path.join(d, "bare-in.QVX"), "bare-import")):
        failed = _generate_cobol(args, d, skeleton, exe)
        if failed:
            table.add(name, "-", "-", "-", "<= 2x bare", "NO", failed)
            return
    records, ours, bare = _import_places(d)

    def fresh_import(directory, exe):
        return _fresh_import(d, records, directory, exe)

    # One checked run: every row keeps the rules, so every one is added.
    notes = []
    r = run_once(fresh_import(ours, "import")["argv"], cwd=ours)
    if r.status != 0:
        notes.append("WRONG: the import refused rows (exit {})".format(r.status))
    timer = Timer(min(args.runs, 3))
    q, b = timer.compare([fresh_import(ours, "import"), fresh_import(bare, "bare-import")])
    ratio = q / b
    table.add(name, "{:.2f} s".format(q), "bare {:.2f} s".format(b), "{:.2f}x".format(ratio),
              "<= 2x bare", "yes" if ratio <= 2 and not notes else "NO",
              "; ".join(notes + ["the rules of each field read once at the start; every value "
                                 "checked against them, as well as against its picture"]))


def lookup_seconds(program, cwd, key):
    """A look-up in the maintenance program on a terminal (a pseudo-terminal
    of 80 x 25): the seconds from its start to the answer "found." of L and
    the key typed at once, and then E, which ends it cleanly."""
    import fcntl, pty, select, struct, termios
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.environ["TERM"] = "xterm"
        os.execv(program, [program])
    os.write(fd, b"l" + key + b"\r")
    seen, answered = b"", None
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if answered is None and b"found." in seen:
            answered = time.perf_counter() - start
            os.write(fd, b"e")
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return answered if os.waitstatus_to_exitcode(status) == 0 else None


def bench_store(args, tmp, table):
    """The data file of a million records: the maintenance program's start up
    to the answer of its first look-up, after a clean end (and once after an
    end that was not, with the whole file read), beside a bare COBOL open
    and read of one key; the export of every record beside a bare loop; and
    imports into the full file beside a bare loop that appends the same
    rows."""
    name = "{:,} records".format(args.store_records)
    if not shutil.which("cobc"):
        table.add(name, "-", "-", "-", "-", "-", "skipped: cobc (GnuCOBOL) is not installed")
        return
    d = os.path.join(tmp, "store")
    runs = min(args.runs, 3)
    make_inputs.make_store(d, args.store_records, args.store_extra, runs + 1,
                           os.path.join(args.source, "tests", "fixtures-cobol", "stock.txt"))
    for skeleton, exe in ((shipped(args, "CSV-IN.QVX"), "import"),
                          (shipped(args, "CSV-OUT.QVX"), "export"),
                          (shipped(args, "RMCBL-I.QVX"), "maintain"),
                          (os.path.join(d, "bare-lookup.QVX"), "bare-lookup"),
                          (os.path.join(d, "bare-out.QVX"), "bare-export"),
                          (os.path.join(d, "bare-append.QVX"), "bare-append")):
        failed = _generate_cobol(args, d, skeleton, exe)
        if failed:
            table.add(name, "-", "-", "-", "-", "NO", failed)
            return
    ours, bare = os.path.join(d, "ours"), os.path.join(d, "bare")
    os.makedirs(ours)
    os.makedirs(bare)
    store = os.path.join(d, "store.csv")
    loaded = run_once(["sh", "-c", "exec {} < {}".format(shell_quote(os.path.join(d, "import")),
                                                       shell_quote(store))], cwd=ours)
    if loaded.status != 0:
        table.add(name, "-", "-", "-", "-", "NO", "the import of the file failed")
        return
    shutil.copy(os.path.join(ours, "stock.dat"), os.path.join(bare, "stock.dat"))
    size = os.path.getsize(os.path.join(ours, "stock.dat"))

    key = make_inputs.store_row(2 * (args.store_records // 2))[:6].encode()
    looks = [lookup_seconds(os.path.join(d, "maintain"), ours, key) for _ in range(runs)]
    os.remove(os.path.join(ours, "stock.dat.clean"))
    full = lookup_seconds(os.path.join(d, "maintain"), ours, key)
    bare_looks = []
    for _ in range(runs):
        env_run = run_once(["env", "QM_KEY=" + key.decode(), os.path.join(d, "bare-lookup")], cwd=bare)
        bare_looks.append(env_run.seconds)
    if None in looks or full is None:
        table.add("start to first look-up, " + name, "-", "-", "-", "<= 3x bare", "NO",
                  "the maintenance program did not answer the look-up")
    else:
        q, b = statistics.median(looks), statistics.median(bare_looks)
        table.add("start to first look-up, " + name, "{:.3f} s".format(q),
                  "bare {:.3f} s".format(b), "{:.1f}x".format(q / b), "<= 3x bare",
                  "yes" if q <= 3 * b else "NO",
                  "{:.0f} MB file, after a clean end; after an end that was not, the whole "
                  "file is read first: {:.2f} s".format(size / 1e6, full))

    timer = Timer(runs)
    out = os.path.join(d, "timed.csv")
    qe, be = timer.compare([{"argv": [os.path.join(d, "export")], "cwd": ours, "stdout": out},
                            {"argv": [os.path.join(d, "bare-export")], "cwd": bare, "stdout": out}])
    table.add("CSV export, " + name, "{:.2f} s".format(qe), "bare {:.2f} s".format(be),
              "{:.2f}x".format(qe / be), "<= 1.3x bare", "yes" if qe <= 1.3 * be else "NO")

    qi, bi = [], []
    for batch in range(runs + 1):
        rows = os.path.join(d, "extra-{}.csv".format(batch))
        for directory, exe, times in ((ours, "import", qi), (bare, "bare-append", bi)):
            r = run_once(["sh", "-c", "exec {} < {}".format(shell_quote(os.path.join(d, exe)),
                                                           shell_quote(rows))], cwd=directory)
            if batch > 0:  # the first batch warms the page cache
                times.append(r.seconds)
    q, b = statistics.median(qi), statistics.median(bi)
    table.add("CSV import of {:,} into a full file, {}".format(args.store_extra, name),
              "{:.2f} s".format(q), "bare {:.2f} s".format(b), "{:.2f}x".format(q / b),
              "<= 2x bare", "yes" if q <= 2 * b else "NO")


def profile(args, tmp, which):
    """Instruction counts by function (callgrind) on a smaller input."""
    if not shutil.which("valgrind"):
        print("valgrind is not installed: no profile")
        return
    d = os.path.join(tmp, "profile-" + which)
    if which == "plain":
        make_inputs.make_plain(d, 20000000)
    else:
        make_inputs.make_macros(d, 100000)
    report = os.path.join(tmp, "callgrind." + which)
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + report, args.program],
                   cwd=d, input=KEYS, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    annotated = subprocess.run(["callgrind_annotate", report], capture_output=True, text=True)
    print("\n== callgrind, {} input (instructions by function)".format(which))
    lines = annotated.stdout.splitlines()
    total = next((l for l in lines if "PROGRAM TOTALS" in l), "")
    print(total.strip())
    heads = [i for i, l in enumerate(lines) if l.strip().endswith("file:function")]
    start = heads[-1] + 2 if heads else 0
    for line in lines[start:start + 14]:
        if not line.strip():
            break
        print("  " + line.replace("std::__cxx11::basic_string<char, std::char_traits<char>, "
                                  "std::allocator<char> >", "std::string")[:160])


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--program", required=True)
    p.add_argument("--source", default=os.path.dirname(HERE))
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--quick", action="store_true", help="small inputs, 3 runs (a smoke test)")
    p.add_argument("--profile", action="store_true", help="profile even when every goal is met")
    p.add_argument("--only", default="plain,macros,fields,memory,startup,terminal,csv,rules,store")
    p.add_argument("--typed", type=int, default=20, help="characters typed on the terminal")
    args = p.parse_args()
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        p.error("no program at " + args.program)
    args.plain_bytes, args.small_bytes = int(200e6), int(10e6)
    args.macro_lines, args.field_bytes = 1000000, int(100e6)
    args.csv_records = 100000
    args.store_records, args.store_extra = 1000000, 20000
    if args.quick:
        args.runs = 3
        args.plain_bytes, args.small_bytes = int(20e6), int(2e6)
        args.macro_lines, args.field_bytes = 100000, int(10e6)
        args.csv_records = 10000
        args.store_records, args.store_extra = 10000, 1000
    only = set(args.only.split(","))

    timer = Timer(args.runs)
    print("Quellmark benchmarks: {} ({} timing, median of {} runs)".format(
        args.program, "hyperfine" if timer.hyperfine else "wall-clock", args.runs))
    tmp = tempfile.mkdtemp(prefix="quellmark-bench.", dir="/tmp")
    table = Table()
    try:
        plain_dir = None
        if "plain" in only or "memory" in only:
            plain_dir = bench_plain(args, tmp, timer, table) if "plain" in only else None
            if plain_dir is None:
                plain_dir = os.path.join(tmp, "plain")
                make_inputs.make_plain(plain_dir, args.plain_bytes)
        if "macros" in only:
            bench_macros(args, tmp, timer, table)
        if "fields" in only:
            bench_fields(args, tmp, timer, table)
        if "memory" in only:
            bench_memory(args, tmp, table, plain_dir)
        if "startup" in only:
            bench_startup(args, tmp, timer, table)
        if "terminal" in only:
            bench_terminal(args, tmp, table)
        if "csv" in only:
            bench_csv(args, tmp, table)
        if "rules" in only:
            bench_rules(args, tmp, table)
        if "store" in only:
            bench_store(args, tmp, table)
        print()
        table.print()
        print()
        print("Goals met: {} of {}".format(
            sum(1 for r in table.rows if r[5] == "yes"),
            sum(1 for r in table.rows if r[5] in ("yes", "NO"))))
        missed = " ".join(table.missed)
        if args.profile or "plain copy" in missed:
            profile(args, tmp, "plain")
        if args.profile or "macros" in missed:
            profile(args, tmp, "macros")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if table.missed else 0


if __name__ == "__main__":
    sys.exit(main())
