#!/usr/bin/env python3
"""Sums up the lock times that the programs' runtime wrote with
QMRT_OPERATION_TIMES set: one line per operation, its kind (R for a look-up,
W for a write), the microseconds it waited for the lock and held it, and the
monotonic clock when it asked, got and let go, and the process.

    operation_times.py [--bare US] [--paced US] FILE...

Prints the median and the 90th percentile of the writes' and the look-ups'
times held and waited and, when several programs wrote, how long any
operation waited while no other program held the file ("idle wait"): a fair
lock keeps that near zero, so that no operation waits longer than the
others' operations in flight take. With --bare, the median write and the
median write plus look-up (an add or change looks its key up first) are
also given as multiples of a bare synced write of US microseconds, back to
back; with --paced, also of one made at the program's pace.
"""
import statistics
import sys


def read(files):
    ops = []
    for name in files:
        with open(name) as f:
            for line in f:
                kind, waited, held, asked, taken, ended, pid = line.split()
                ops.append((kind, int(waited), int(held), int(asked), int(taken), int(ended), pid))
    return ops


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def idle_wait(op, ops):
    """The part of op's wait during which no other process held the lock."""
    _, _, _, asked, taken, _, pid = op
    spans = sorted((max(a_taken, asked), min(a_ended, taken))
                   for _, _, _, _, a_taken, a_ended, a_pid in ops
                   if a_pid != pid and a_taken < taken and a_ended > asked)
    covered, reach = 0, asked
    for start, end in spans:
        start = max(start, reach)
        if end > start:
            covered += end - start
            reach = end
    return (taken - asked) - covered


def main():
    args = sys.argv[1:]
    bare = paced = None
    while args[:1] in (["--bare"], ["--paced"]):
        if args[0] == "--bare":
            bare = int(args[1])
        else:
            paced = int(args[1])
        args = args[2:]
    ops = read(args)
    for kind, name in (("W", "write"), ("R", "look-up")):
        held = [o[2] for o in ops if o[0] == kind]
        waited = [o[1] for o in ops if o[0] == kind]
        if held:
            print(f"{name}: {len(held)} operations, held median {statistics.median(held):.0f} us "
                  f"(p90 {percentile(held, 0.9)}), waited median {statistics.median(waited):.0f} us "
                  f"(p90 {percentile(waited, 0.9)}, max {max(waited)})")
    writes = [o[1] + o[2] for o in ops if o[0] == "W"]
    looks = [o[1] + o[2] for o in ops if o[0] == "R"]
    def against(us):
        text = f" = {us / paced:.1f}x the bare write at the program's pace" if paced else ""
        return text + (f", {us / bare:.1f}x back to back" if bare else "")
    if (bare or paced) and writes:
        write = statistics.median(writes)
        print(f"write, waited and held: {write:.0f} us{against(write)}")
        if looks:
            whole = write + statistics.median(looks)
            print(f"look-up and write: {whole:.0f} us{against(whole)}")
    if len({o[6] for o in ops}) > 1:
        idle = [idle_wait(o, ops) for o in ops]
        print(f"idle wait: median {statistics.median(idle):.0f} us, p90 {percentile(idle, 0.9)}, "
              f"max {max(idle)} us")


if __name__ == "__main__":
    main()
