#!/usr/bin/env python3
"""How long standard output lies idle inside a matris run, traced on its writes.

For each program named and each size n, it runs the program on
bench/run_e2e.py's input from the file to a new file under `perf record`,
tracing every write(2) to standard output (raw_syscalls, x86-64 Linux), and
prints the medians over the rounds of:

  span      from the first write's start to the last write's end
  idle      the time in it when no write to standard output was under way
  products  the idle time before the write that carries the first result row
            (both products are formed in it)
  A to B    before the write that carries B's first prompt
  C to D    before the write that carries D's heading
  close     before the write that carries the closing pause's message
  idle %    idle against the span

The programs take turns, each round in the other order from the last. It
needs perf and the right to trace (root, or perf_event_paranoid at most 1).

  nice python3 bench/output_idle.py OLD/build/release/matris NEW/build/release/matris
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402

WRITE = 1  # the system call's number on x86-64
MARKERS = [
    ("A to B", b"Ikinci Matrisin Degerlerini Giriniz:"),
    ("products", b"Matrisin carpimi (Kolay yoldan)"),
    ("C to D", b"Matrisin carpimi (Zor yoldan)"),
    ("close", b"Programi sonlandirmak icin enter a basiniz."),
]
COLUMNS = ["span", "idle", "products", "A to B", "C to D", "close"]


def traced_writes(program, input_path, output_path, workdir):
    """[(start, end, bytes)] of the run's writes to standard output, in time order."""
    data = os.path.join(workdir, "perf.data")
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        done = subprocess.run(["perf", "record", "-q", "-o", data,
                               "-e", "raw_syscalls:sys_enter", "--filter", f"id == {WRITE}",
                               "-e", "raw_syscalls:sys_exit", "--filter", f"id == {WRITE}",
                               program], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"perf record of {program} ended with {done.returncode}: {done.stderr[-300:]!r}")
    script = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,event,trace"],
                            capture_output=True, text=True, check=True).stdout
    started = {}  # thread: (time, descriptor) of its write under way
    writes = []
    for line in script.splitlines():
        fields = line.split()
        if len(fields) < 4:
            continue
        tid, at = fields[0], float(fields[1].rstrip(":"))
        if fields[2] == "raw_syscalls:sys_enter:":
            descriptor = int(line.split("(", 1)[1].split(",", 1)[0], 16)
            started[tid] = (at, descriptor)
        elif fields[2] == "raw_syscalls:sys_exit:" and tid in started:
            begun, descriptor = started.pop(tid)
            written = int(fields[-1])
            if descriptor == 1 and written > 0:
                writes.append((begun, at, written))
    writes.sort()
    return writes


def idle_figures(writes, output):
    """The columns' figures of one run, in milliseconds."""
    places = {name: output.find(text) for name, text in MARKERS}
    figures = {name: 0.0 for name in COLUMNS}
    figures["span"] = (writes[-1][1] - writes[0][0]) * 1e3
    offset = writes[0][2]
    busy_until = writes[0][1]
    for start, end, written in writes[1:]:
        gap = max(0.0, start - busy_until) * 1e3
        figures["idle"] += gap
        for name, place in places.items():
            if offset <= place < offset + written:
                figures[name] += gap
        offset += written
        busy_until = max(busy_until, end)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("matris", nargs="+", help="path of a matris executable (Linux)")
    parser.add_argument("--sizes", default="1000,2000,3000", help="comma-separated n")
    parser.add_argument("--runs", type=int, default=5, help="traced rounds per size")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    programs = [os.path.abspath(path) for path in args.matris]
    for index, program in enumerate(programs):
        print(f"program {index + 1}: {program}")
    print("| n | program | " + " ms | ".join(COLUMNS) + " ms | idle % |")
    print("|---" * (len(COLUMNS) + 3) + "|")
    with tempfile.TemporaryDirectory() as workdir:
        for n in (int(s) for s in args.sizes.split(",")):
            input_path, output_path = run_e2e.seeded_input(workdir, n, args.seed)
            runs = {index: [] for index in range(len(programs))}
            for _, index, program in run_e2e.in_turn(programs, args.runs):
                writes = traced_writes(program, input_path, output_path, workdir)
                with open(output_path, "rb") as f:
                    runs[index].append(idle_figures(writes, f.read()))
            for index in range(len(programs)):
                medians = {name: statistics.median(r[name] for r in runs[index])
                           for name in COLUMNS}
                share = statistics.median(100 * r["idle"] / r["span"] for r in runs[index])
                print(f"| {n} | {index + 1} | " +
                      " | ".join(f"{medians[name]:.1f}" for name in COLUMNS) +
                      f" | {share:.0f} |", flush=True)


if __name__ == "__main__":
    main()
