#!/usr/bin/env python3
"""End-to-end benchmark: matris from an input file to a new output file.

For each size n it generates a seeded input (two n x n matrices, every
element on its own line, an empty reply to the closing pause), then measures
side by side, round after round:

  floor   `cat` of the input to /dev/null, then `cat` of the expected output
          into a new file: the cost of moving the same bytes;
  matris  each program named, from the input file to a new output file;

each of them twice, on all the cores the script may use and pinned to one
of them (as `taskset -c CPU` would; --cores and --cpu choose; by default
the core busy least just before the runs), and with --null each program on
all cores once more with its output to /dev/null, and with --pipe once
more with its input through a pipe that `cat` fills, beside that pipe's
floor Fp (`cat` of the input through a pipe into another `cat` writing to
/dev/null, then `cat` of the expected output into a new file; both sides
started by sh). A .exe runs under the
--wine command with WINEDEBUG=-all; with --wine-start, each round also
times `wine PROGRAM.exe --version` beside it and takes that, Wine's own
start, off the program's time of the same round.

Every side is started the same way (a new output file, the same files as
standard streams), and each round takes the sides in the other order from
the round before. It prints a row per size and set of cores: per program
the median time, the median of the per-round ratios to the floor on the same
cores, and (on all cores) its peak resident memory against the budget of
6 n^2 x 4 bytes + 8 MiB; a second program gets the median of its per-round
ratios to the first too, a .exe also to the Linux build named last before
it (LINUX_BEFORE WIN_BEFORE LINUX_AFTER WIN_AFTER compares each with its
own), and with --null a row of each program's ratios to its own run into a
file. With --wine-start every figure of a .exe but its "s" is less Wine's
start ("net s" is its median). With --peak it also
prints the sum of the parts a run cannot do without: the floor, both
products at that many multiply-adds per second, and the statements' work
per element at the targets of the kernel benchmarks (60 ns for an element's
prompt and reply, 20 ns for each result field), and each program's ratio to
that sum.

A first, untimed run of each program is the warm-up and gives its output:
the first program's is checked (the two products agree, and sampled elements
equal their dot products), every other program's must be the same bytes.
Peak memory is taken by /usr/bin/time: a child of this script would count
the script's own memory.
"""

import argparse
import array
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

EASY = b"Matrisin carpimi (Kolay yoldan)"
HARD = b"Matrisin carpimi (Zor yoldan)"
PAUSE = b"Programi sonlandirmak icin enter a basiniz."
SAMPLES = 24
GNU_TIME = "/usr/bin/time"
# The pipe mode's commands, given the input's path and (for the program) its argv.
PIPE_FLOOR = 'cat "$0" | cat > /dev/null'
PIPE_INTO = 'cat "$0" | "$@"'

ELEMENT_SECONDS = 60e-9  # one element's prompt and one-value statement
FIELD_SECONDS = 20e-9  # one integer field of a result row


def random_matrix(rng, n):
    return array.array("i", (rng.getrandbits(32) - 2**31 for _ in range(n * n)))


def write_input(path, n, a, b):
    """Row by row, as the element prompts ask for them; a is row-major."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(f"{n} {n}\n{n} {n}\n")
        f.write("\n".join(map(str, a)))
        f.write("\n")
        f.write("\n".join(map(str, b)))
        f.write("\n\n")


def one_size_arguments(doc, matris_help, runs, runs_help):
    """The arguments of a script that runs programs on one input of size n:
    the programs, --n, --runs and --seed."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("matris", nargs="+", help=matris_help)
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=runs, help=runs_help)
    parser.add_argument("--seed", type=int, default=1)
    return parser


def seeded_input(workdir, n, seed):
    """The input of size n that bench_size measures, written in `workdir`:
    its path, and the path of an output file beside it."""
    rng = random.Random(seed * 100003 + n)
    a, b = random_matrix(rng, n), random_matrix(rng, n)
    input_path = os.path.join(workdir, "input.txt")
    write_input(input_path, n, a, b)
    return input_path, os.path.join(workdir, "output.txt")


def in_turn(programs, rounds):
    """(round, index, program) for each program of each round, each round in
    the other order from the last."""
    order = list(enumerate(programs))
    for round_number in range(rounds):
        for index, program in order if round_number % 2 == 0 else reversed(order):
            yield round_number, index, program


def result_rows(output, heading, n):
    start = output.index(heading) + len(heading)
    end = output.index(PAUSE, start) if heading == HARD else output.index(HARD, start)
    rows = output[start:end].split(b"]")[:n]
    return [row.replace(b"[", b" ").split() for row in rows]


def check_output(output, n, a, b, rng):
    easy = result_rows(output, EASY, n)
    hard = result_rows(output, HARD, n)
    if easy != hard:
        sys.exit(f"n={n}: the two products differ")
    for _ in range(SAMPLES):
        i, j = rng.randrange(n), rng.randrange(n)
        total = sum(a[i * n + k] * b[k * n + j] for k in range(n)) & 0xFFFFFFFF
        expected = total - (1 << 32) if total >= 1 << 31 else total
        if int(easy[i][j]) != expected:
            sys.exit(f"n={n}: element ({i + 1}, {j + 1}) is {easy[i][j]!r}, not {expected}")


def run_side(commands, env=None, cpus=None):
    """Runs each (argv, stdin path, stdout path) of `commands` in turn, each
    output a new file (or the null device), on the set `cpus` when given;
    returns the seconds they took. The script pins itself while they run and
    the children inherit it, so that no program (such as taskset) runs before
    the one timed and each child starts as quickly as an unpinned one. Standard
    error goes to a file: helpers that an emulator leaves running would hold
    a pipe open."""
    if cpus:
        allowed = os.sched_getaffinity(0)
        os.sched_setaffinity(0, cpus)
        try:
            return run_side(commands, env)
        finally:
            os.sched_setaffinity(0, allowed)
    seconds = 0.0
    for argv, stdin_path, stdout_path in commands:
        if stdout_path != os.devnull and os.path.exists(stdout_path):
            os.unlink(stdout_path)
        with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout, \
                tempfile.TemporaryFile() as stderr:
            start = time.perf_counter()
            process = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=stderr, env=env)
            seconds += time.perf_counter() - start
            stderr.seek(0)
            errors = stderr.read()
        if process.returncode != 0 or errors:
            sys.exit(f"{argv[0]} ended with {process.returncode}: {errors[:200]!r}")
    return seconds


def peak_kib(argv, stdin_path, stdout_path, workdir, env):
    """Runs argv under /usr/bin/time; its peak resident memory, or None."""
    if not os.access(GNU_TIME, os.X_OK):
        run_side([(argv, stdin_path, stdout_path)], env)
        return None
    report = os.path.join(workdir, "time.txt")
    run_side([([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin_path, stdout_path)], env)
    with open(report, encoding="ascii") as f:
        return int(f.read().split()[-1])


class Program:
    """One program named on the command line: its argv, and for a .exe the
    argv that times Wine's own start."""

    def __init__(self, path, args):
        self.path = os.path.abspath(path)
        self.windows = self.path.endswith(".exe")
        self.argv = args.wine.split() + [self.path] if self.windows else [self.path]
        self.start_argv = self.argv + ["--version"] if self.windows and args.wine_start else None
        self.beside = None  # for a .exe, the Linux build named last before it (if not the first)


def bench_size(programs, n, args, workdir, env):
    rng = random.Random(args.seed * 100003 + n)
    a, b = random_matrix(rng, n), random_matrix(rng, n)
    input_path = os.path.join(workdir, f"input_{n}.txt")
    expected_path = os.path.join(workdir, f"expected_{n}.txt")
    target_path = os.path.join(workdir, f"out_{n}.txt")
    write_input(input_path, n, a, b)

    peaks = []
    for index, program in enumerate(programs):
        output_path = expected_path if index == 0 else target_path
        peaks.append(peak_kib(program.argv, input_path, output_path, workdir, env))
        with open(output_path, "rb") as f:
            output = f.read()
        if index == 0:
            check_output(output, n, a, b, rng)
            expected = output
        elif output != expected:
            sys.exit(f"n={n}: {program.path} writes other bytes than {programs[0].path}")

    # The sides, by name: ("floor", cores), ("run", cores, index),
    # ("start", cores, index) and ("null", index).
    # Each side is its commands and the cores it runs on (None: all).
    sides = {}
    for cores, cpus in args.core_sets:
        sides[("floor", cores)] = ([(["cat"], input_path, os.devnull),
                                    (["cat"], expected_path, target_path)], cpus)
        for index, program in enumerate(programs):
            sides[("run", cores, index)] = ([(program.argv, input_path, target_path)], cpus)
            if program.start_argv:
                sides[("start", cores, index)] = ([(program.start_argv, os.devnull,
                                                    os.devnull)], cpus)
    if args.null:
        for index, program in enumerate(programs):
            sides[("null", index)] = ([(program.argv, input_path, os.devnull)], None)
    if args.pipe:
        # Standard input a pipe that `cat` fills: its floor Fp moves the input
        # through a pipe and the expected output into a new file.
        sides[("pipe floor",)] = ([(["sh", "-c", PIPE_FLOOR, input_path], os.devnull, os.devnull),
                                   (["cat"], expected_path, target_path)], None)
        for index, program in enumerate(programs):
            sides[("pipe", index)] = ([(["sh", "-c", PIPE_INTO, input_path] + program.argv,
                                        os.devnull, target_path)], None)
    names = list(sides)
    times = {name: [] for name in names}
    for round_number in range(args.runs):
        for name in names if round_number % 2 == 0 else reversed(names):
            commands, cpus = sides[name]
            times[name].append(run_side(commands, env, cpus))
    os.unlink(target_path)

    rounds = range(args.runs)

    def net(name, cores, index):
        """A program's per-round times, less Wine's start of the same round."""
        start = times.get(("start", cores, index))
        return [t - start[r] for r, t in enumerate(times[name])] if start else times[name]

    def ratio(own, other):
        return statistics.median(own[r] / other[r] for r in rounds)

    result = {
        "n": n,
        "input_mb": os.path.getsize(input_path) / 1e6,
        "output_mb": os.path.getsize(expected_path) / 1e6,
        "budget_mib": (6 * n * n * 4) / 2**20 + 8,
        "rows": [],
    }
    for cores, _ in args.core_sets:
        floor = times[("floor", cores)]
        row = {"cores": cores, "floor": statistics.median(floor), "programs": []}
        if args.peak:
            products = 2 * n**3 / (args.peak * 1e9)
            statements = 2 * n * n * ELEMENT_SECONDS + 2 * n * n * FIELD_SECONDS
            row["parts"] = [floor[r] + products + statements for r in rounds]
        first = net(("run", cores, 0), cores, 0)
        for index in range(len(programs)):
            own = net(("run", cores, index), cores, index)
            entry = {
                "seconds": statistics.median(times[("run", cores, index)]),
                "net": statistics.median(own) if programs[index].start_argv else None,
                "ratio": ratio(own, floor),
                "peak_mib": peaks[index] / 1024 if peaks[index] and cores == "all" else None,
            }
            if index > 0:
                entry["to_first"] = ratio(own, first)
            beside = programs[index].beside
            if beside is not None:
                entry["to_beside"] = ratio(own, net(("run", cores, beside), cores, beside))
            if args.peak:
                entry["to_parts"] = ratio(own, row["parts"])
            row["programs"].append(entry)
        result["rows"].append(row)
    if args.null:
        floor = times[("floor", "all")]
        row = {"cores": "all, to null", "floor": statistics.median(floor), "programs": []}
        first = net(("null", 0), "all", 0)
        for index in range(len(programs)):
            own = net(("null", index), "all", index)
            entry = {
                "seconds": statistics.median(times[("null", index)]),
                "net": statistics.median(own) if programs[index].start_argv else None,
                "ratio": ratio(own, floor),
                "to_file": ratio(own, net(("run", "all", index), "all", index)),
            }
            if index > 0:
                entry["to_first"] = ratio(own, first)
            beside = programs[index].beside
            if beside is not None:
                entry["to_beside"] = ratio(own, net(("null", beside), "all", beside))
            row["programs"].append(entry)
        result["rows"].append(row)
    if args.pipe:
        floor = times[("pipe floor",)]
        row = {"cores": "all, from a pipe", "floor": statistics.median(floor), "programs": []}
        first = net(("pipe", 0), "all", 0)
        for index in range(len(programs)):
            own = net(("pipe", index), "all", index)
            entry = {
                "seconds": statistics.median(times[("pipe", index)]),
                "net": statistics.median(own) if programs[index].start_argv else None,
                "ratio": ratio(own, floor),
                "to_file": ratio(own, net(("run", "all", index), "all", index)),
            }
            if index > 0:
                entry["to_first"] = ratio(own, first)
            row["programs"].append(entry)
        result["rows"].append(row)
    return result


def idlest_core(allowed, seconds=0.5):
    """The core of `allowed` that was busy least over a moment (from
    /proc/stat), so that the one-core runs do not share a core that others
    pin their runs to; the highest-numbered one where that cannot be read."""
    def busy_and_total():
        counts = {}
        with open("/proc/stat", encoding="ascii") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name[3:].isdigit():
                    ticks = [int(x) for x in fields]
                    counts[int(name[3:])] = (sum(ticks) - ticks[3] - ticks[4], sum(ticks))
        return counts
    try:
        before = busy_and_total()
        time.sleep(seconds)
        after = busy_and_total()
        return min(allowed, key=lambda c: (after[c][0] - before[c][0]) /
                   max(1, after[c][1] - before[c][1]))
    except (OSError, KeyError, ValueError):
        return allowed[-1]


def core_sets(choice, cpu):
    """The sets of cores to measure on: (label, set of cores or None for all)."""
    allowed = sorted(os.sched_getaffinity(0))
    if cpu is None:
        cpu = idlest_core(allowed) if choice != "all" else allowed[-1]
    elif cpu not in allowed:
        sys.exit(f"--cpu {cpu}: this script may not run there (it may use {allowed})")
    sets = []
    if choice in ("all", "both"):
        sets.append(("all", None))
    if choice in ("one", "both"):
        sets.append((f"cpu {cpu}", {cpu}))
    return sets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("matris", nargs="+", help="path of a matris executable; .exe runs under "
                        "the --wine command")
    parser.add_argument("--sizes", default="300,1000,2000,3000", help="comma-separated n")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds per size")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cores", choices=("all", "one", "both"), default="both",
                        help="measure on all the cores the script may use, on one, or both side "
                        "by side (the default)")
    parser.add_argument("--cpu", type=int, help="the one core (default: the one the script "
                        "may use that was busy least over half a second before the runs)")
    parser.add_argument("--null", action="store_true", help="also run each program on all cores "
                        "with its output to /dev/null")
    parser.add_argument("--pipe", action="store_true", help="also run each program on all cores "
                        "with its input through a pipe from cat, beside the pipe's floor Fp")
    parser.add_argument("--peak", type=float, help="multiply-adds per second of one core, in "
                        "G/s (BM_Peak of the kernel benchmarks): print the sum of the parts")
    parser.add_argument("--wine", default="wine", help="the command that runs a .exe")
    parser.add_argument("--wine-start", action="store_true", help="take Wine's own start, "
                        "timed each round by PROGRAM.exe --version, off a .exe's times")
    parser.add_argument("--workdir", help="where the inputs and outputs go (default: a temp dir)")
    parser.add_argument("--smoke", action="store_true", help="one run at n = 8, to see it works")
    args = parser.parse_args()
    sizes = [8] if args.smoke else [int(s) for s in args.sizes.split(",")]
    if args.smoke:
        args.runs = 1
    args.core_sets = core_sets(args.cores, args.cpu)
    if (args.null or args.pipe) and args.cores == "one":
        sys.exit("--null and --pipe measure on all cores: give --cores all or both")
    programs = [Program(path, args) for path in args.matris]
    for index, program in enumerate(programs):
        linux = [k for k in range(index) if not programs[k].windows]
        if program.windows and linux and linux[-1] > 0:
            program.beside = linux[-1]
    env = dict(os.environ)
    if any(program.windows for program in programs):
        env["WINEDEBUG"] = "-all"  # Wine's own messages would count, and fail the check

    with tempfile.TemporaryDirectory(dir=args.workdir) as workdir:
        for index, program in enumerate(programs):
            start = " (less Wine's start)" if program.start_argv else ""
            print(f"program {index + 1}: {' '.join(program.argv)}{start}")
        head = "| n | cores | input MB | output MB | floor s |"
        if args.peak:
            head += " parts s |"
        for index, program in enumerate(programs):
            p = f"{index + 1} "
            head += f" {p}s |"
            if program.start_argv:
                head += f" {p}net s |"
            head += f" {p}ratio | {p}peak MiB |"
            if index > 0:
                head += f" {p}to 1 |"
            if program.beside is not None:
                head += f" {p}to {program.beside + 1} |"
            if args.peak:
                head += f" {p}to parts |"
            if args.null or args.pipe:
                head += f" {p}to file |"
        head += " budget MiB |"
        print(head)
        print("|---" * (head.count("|") - 1) + "|")
        for n in sizes:
            r = bench_size(programs, n, args, workdir, env)
            for row in r["rows"]:
                line = (f"| {r['n']} | {row['cores']} | {r['input_mb']:.1f} |"
                        f" {r['output_mb']:.1f} | {row['floor']:.3f} |")
                if args.peak:
                    line += f" {statistics.median(row['parts']):.3f} |" if "parts" in row else " - |"
                for program, entry in zip(programs, row["programs"]):
                    line += f" {entry['seconds']:.3f} |"
                    if program.start_argv:
                        line += f" {entry['net']:.3f} |"
                    peak = entry.get("peak_mib")
                    line += f" {entry['ratio']:.2f} | {f'{peak:.1f}' if peak else '-'} |"
                    if "to_first" in entry:
                        line += f" {entry['to_first']:.2f} |"
                    if "to_beside" in entry:
                        line += f" {entry['to_beside']:.2f} |"
                    if args.peak:
                        line += f" {entry['to_parts']:.2f} |" if "to_parts" in entry else " - |"
                    if args.null or args.pipe:
                        line += f" {entry['to_file']:.2f} |" if "to_file" in entry else " - |"
                line += f" {r['budget_mib']:.1f} |"
                print(line, flush=True)


if __name__ == "__main__":
    main()
