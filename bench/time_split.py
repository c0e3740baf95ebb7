#!/usr/bin/env python3
"""Where a matris run's processor time goes, over all its threads.

Runs each program named on bench/run_e2e.py's input of size n, from the
file to a new file, under `perf record` with call stacks (package
linux-perf), and gives every sample to the class of the innermost frame of
its stack that belongs to one:

  write calls     the write system calls of standard output, kernel and libc
  read calls      the read system calls of standard input
  page faults     the first touch of new memory (the matrices, the parts)
  waits           threads waiting for each other (futexes, condition variables)
  products        both products, over all their parts
  result rows     the rows of the two products laid out
  prompts         the element prompts laid out, and the elements stored
  scanning        the replies read, checked and converted (and, one
                  statement at a time, stored)
  threads         threads' start, hand-overs and end
  start and exit  the rest: loading, the banner, allocation, exit

Several runs of each program are summed, the programs taking turns.
It prints per program the processor time of each class, per run, and its
share. The figures are for a build with its symbols (a Release build keeps
them); a frame without one counts as the classes of the frames around it.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402

# (class, pattern of a frame's symbol): each frame from the innermost out is
# tried against every class in turn, and the first match takes the sample.
CLASSES = [
    ("write calls", r"ksys_write|__x64_sys_write|libc_write"),
    ("read calls", r"ksys_read|__x64_sys_read|libc_read"),
    ("page faults", r"exc_page_fault"),
    ("waits", r"futex|pthread_cond_wait|pthread_mutex_lock|sched_yield"),
    ("products", r"::multiply$|::triple_loop$|::item$|run_items|run_in_column_parts|"
                 r"matrix_product$|triple_loop_product$"),
    ("result rows", r"print_matrix_rows|put_integers|StatementJob::|put_statement_run"),
    ("prompts", r"ElementJob::|enter_matrix_elements|put_element_statements|RecordTemplate::|"
                r"OutputStatement<.*>::put$"),
    ("scanning", r"InputStatement::|RecordReader::|ReadAhead::|LineSource::|plain_line|plain_run|"
                 r"BlockCursor::|take_element_run|IntegerText::"),
    ("threads", r"^start_thread|^clone|pthread_create|pthread_join|_M_start_thread|do_exit"),
]
OTHER = "start and exit"


def samples(script):
    """Yields (period, [symbol, ...]) of each sample in `perf script` output."""
    period, frames = None, []
    for line in script.splitlines():
        if not line.strip():
            if period is not None:
                yield period, frames
            period, frames = None, []
        elif line.startswith("\t"):  # a frame: its address, its symbol
            parts = line.split(None, 1)
            symbol = parts[1] if len(parts) > 1 else ""
            frames.append(symbol.removesuffix(" (inlined)").strip())
        else:  # a sample's first line: its period
            period = int(line.split()[0])
    if period is not None:
        yield period, frames


def classify(frames):
    for frame in frames:
        for name, pattern in CLASSES:
            if re.search(pattern, frame):
                return name
    return OTHER


def main():
    parser = run_e2e.one_size_arguments(__doc__, "path of a matris executable", 5,
                                        "profiled runs of each program")
    parser.add_argument("--frequency", type=int, default=10000, help="samples per second")
    args = parser.parse_args()
    n = args.n
    programs = [os.path.abspath(path) for path in args.matris]

    with tempfile.TemporaryDirectory() as workdir:
        input_path, output_path = run_e2e.seeded_input(workdir, n, args.seed)
        totals = [collections.Counter() for _ in programs]
        for _, index, program in run_e2e.in_turn(programs, args.runs):
            data = os.path.join(workdir, "perf.data")
            if os.path.exists(output_path):
                os.unlink(output_path)
            with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
                subprocess.run(["perf", "record", "-q", "-F", str(args.frequency),
                                "--call-graph", "dwarf,16384", "-o", data, "--", program],
                               stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
            script = subprocess.run(["perf", "script", "-i", data, "-F", "period,ip,sym"],
                                    capture_output=True, text=True, check=True).stdout
            for period, frames in samples(script):
                totals[index][classify(frames)] += period

    names = [name for name, _ in CLASSES] + [OTHER]
    print(f"n = {n}, {args.runs} runs each; processor time per run, ms (share)")
    print("| class | " + " | ".join(f"{i + 1}: {os.path.basename(p)}"
                                     for i, p in enumerate(programs)) + " |")
    print("|---" * (len(programs) + 1) + "|")
    for name in names + ["all"]:
        cells = []
        for counter in totals:
            whole = sum(counter.values())
            value = whole if name == "all" else counter[name]
            cells.append(f"{value / 1e6 / args.runs:.1f} ({100 * value / max(whole, 1):.0f}%)")
        print(f"| {name} | " + " | ".join(cells) + " |")
    for i, program in enumerate(programs):
        print(f"{i + 1}: {program}")


if __name__ == "__main__":
    main()
