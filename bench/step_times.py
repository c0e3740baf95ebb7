#!/usr/bin/env python3
"""The time of each step of a matris run, for builds that write them.

A build of the `steps` preset (or any build configured with
-DMATRIS_STEP_TIMES=ON, the Windows one among them) writes to standard
error, as each step of the dialogue ends, its name and the milliseconds it
took: the elements of A, those of B, both products, the rows of C, the rows
of D. This runs each program named on bench/run_e2e.py's input of size n,
from the file to a new file, the programs taking turns and each round in the
other order from the last, and prints per program the median of each step
and of their sum (the sum of each run, then the median), with each program's
sum against the first's. A .exe runs under the --wine command with
WINEDEBUG=-all; Wine's start is outside the steps.

  cmake --preset steps && cmake --build --preset steps
  nice python3 bench/step_times.py NEW/build/steps/matris OLD/build/steps/matris
"""

import collections
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402

STEPS = ["A", "B", "products", "C", "D"]


def step_times(stderr):
    """The steps' times of one run, from the lines its build wrote."""
    times = {}
    for line in stderr.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in STEPS:
            times[parts[0]] = float(parts[1])
    missing = [step for step in STEPS if step not in times]
    if missing:
        raise SystemExit("no time for " + ", ".join(missing) +
                         ": is it a build with MATRIS_STEP_TIMES?\n" + stderr)
    return times


def main():
    parser = run_e2e.one_size_arguments(__doc__, "path of a matris executable with step times",
                                        11, "timed runs of each program")
    parser.add_argument("--wine", default="wine", help="the command that runs a .exe")
    parser.add_argument("--smoke", action="store_true", help="one run at n = 8, to see it works")
    args = parser.parse_args()
    if args.smoke:
        args.n, args.runs = 8, 1
    n = args.n
    programs = [os.path.abspath(path) for path in args.matris]
    env = dict(os.environ, WINEDEBUG="-all")

    def command(program):
        return shlex.split(args.wine) + [program] if program.endswith(".exe") else [program]

    with tempfile.TemporaryDirectory() as workdir:
        input_path, output_path = run_e2e.seeded_input(workdir, n, args.seed)
        times = [collections.defaultdict(list) for _ in programs]
        for _, index, program in run_e2e.in_turn(programs, args.runs):
            if os.path.exists(output_path):
                os.unlink(output_path)
            with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
                done = subprocess.run(command(program), stdin=stdin, stdout=stdout,
                                      stderr=subprocess.PIPE, env=env, check=True)
            run = step_times(done.stderr.decode("ascii", "replace"))
            for step in STEPS:
                times[index][step].append(run[step])
            times[index]["all"].append(sum(run[step] for step in STEPS))

    print(f"n = {n}, {args.runs} runs each; medians, ms")
    print("| step | " + " | ".join(f"{i + 1}: {os.path.basename(p)}"
                                    for i, p in enumerate(programs)) + " |")
    print("|---" * (len(programs) + 1) + "|")
    for step in STEPS + ["all"]:
        print(f"| {step} | " + " | ".join(f"{statistics.median(t[step]):.1f}"
                                          for t in times) + " |")
    first = statistics.median(times[0]["all"])
    print("| all to 1 | " + " | ".join(f"{statistics.median(t['all']) / first:.2f}"
                                       for t in times) + " |")
    for i, program in enumerate(programs):
        print(f"{i + 1}: {program}")


if __name__ == "__main__":
    main()
