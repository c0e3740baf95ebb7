#!/usr/bin/env python3
"""End-to-end benchmark: matris from an input file to a new output file.

For each size n it generates a seeded input (two n x n matrices, every
element on its own line, an empty reply to the closing pause), then measures
side by side, round after round:

  floor   `cat` of the input to /dev/null, then `cat` of the expected output
          into a new file: the cost of moving the same bytes;
  matris  each program named, from the input file to a new output file.

Every side is started the same way (a new output file, the same files as
standard streams), and each round takes the sides in the other order from
the round before. It prints, per program, the median time, the median of the
per-round ratios to the floor, and its peak resident memory against the
budget of 6 n^2 x 4 bytes + 8 MiB; a second program gets the median of its
per-round ratios to the first too. With --peak it also prints the sum of the
parts a run cannot do without: the floor, both products at that many
multiply-adds per second, and the statements' work per element at the
targets of the kernel benchmarks (60 ns for an element's prompt and reply,
20 ns for each result field), and each program's ratio to that sum.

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
ELEMENT_SECONDS = 60e-9  # one element's prompt and one-value statement
FIELD_SECONDS = 20e-9  # one integer field of a result row


def random_matrix(rng, n):
    return array.array("i", (rng.randint(-2**31, 2**31 - 1) for _ in range(n * n)))


def write_input(path, n, a, b):
    """Row by row, as the element prompts ask for them; a is row-major."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(f"{n} {n}\n{n} {n}\n")
        f.write("\n".join(map(str, a)))
        f.write("\n")
        f.write("\n".join(map(str, b)))
        f.write("\n\n")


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


def run_side(commands):
    """Runs each (argv, stdin path, stdout path) of `commands` in turn, each
    output a new file (or the null device); returns the seconds they took.
    Standard error goes to a file: helpers that an emulator leaves running
    would hold a pipe open."""
    seconds = 0.0
    for argv, stdin_path, stdout_path in commands:
        if stdout_path != os.devnull and os.path.exists(stdout_path):
            os.unlink(stdout_path)
        with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout, \
                tempfile.TemporaryFile() as stderr:
            start = time.perf_counter()
            process = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=stderr)
            seconds += time.perf_counter() - start
            stderr.seek(0)
            errors = stderr.read()
        if process.returncode != 0 or errors:
            sys.exit(f"{argv[0]} ended with {process.returncode}: {errors[:200]!r}")
    return seconds


def peak_kib(argv, stdin_path, stdout_path, workdir):
    """Runs argv under /usr/bin/time; its peak resident memory, or None."""
    if not os.access(GNU_TIME, os.X_OK):
        run_side([(argv, stdin_path, stdout_path)])
        return None
    report = os.path.join(workdir, "time.txt")
    run_side([([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin_path, stdout_path)])
    with open(report, encoding="ascii") as f:
        return int(f.read().split()[-1])


def bench_size(programs, n, args, workdir):
    rng = random.Random(args.seed * 100003 + n)
    a, b = random_matrix(rng, n), random_matrix(rng, n)
    input_path = os.path.join(workdir, f"input_{n}.txt")
    expected_path = os.path.join(workdir, f"expected_{n}.txt")
    target_path = os.path.join(workdir, f"out_{n}.txt")
    write_input(input_path, n, a, b)

    peaks = []
    for index, argv in enumerate(programs):
        output_path = expected_path if index == 0 else target_path
        peaks.append(peak_kib(argv, input_path, output_path, workdir))
        with open(output_path, "rb") as f:
            output = f.read()
        if index == 0:
            check_output(output, n, a, b, rng)
            expected = output
        elif output != expected:
            sys.exit(f"n={n}: {argv[-1]} writes other bytes than {programs[0][-1]}")

    floor = [(["cat"], input_path, os.devnull), (["cat"], expected_path, target_path)]
    sides = [floor] + [[(argv, input_path, target_path)] for argv in programs]
    times = [[] for _ in sides]
    for round_number in range(args.runs):
        order = list(range(len(sides)))
        for side in order if round_number % 2 == 0 else reversed(order):
            times[side].append(run_side(sides[side]))
    os.unlink(target_path)

    rounds = range(args.runs)
    result = {
        "n": n,
        "input_mb": os.path.getsize(input_path) / 1e6,
        "output_mb": os.path.getsize(expected_path) / 1e6,
        "floor": statistics.median(times[0]),
        "budget_mib": (6 * n * n * 4) / 2**20 + 8,
        "programs": [],
    }
    if args.peak:
        products = 2 * n**3 / (args.peak * 1e9)
        statements = 2 * n * n * ELEMENT_SECONDS + 2 * n * n * FIELD_SECONDS
        result["parts"] = [times[0][r] + products + statements for r in rounds]
    for index in range(len(programs)):
        own = times[index + 1]
        entry = {
            "seconds": statistics.median(own),
            "ratio": statistics.median(own[r] / times[0][r] for r in rounds),
            "peak_mib": f"{peaks[index] / 1024:.1f}" if peaks[index] else "-",
        }
        if index > 0:
            entry["to_first"] = statistics.median(own[r] / times[1][r] for r in rounds)
        if args.peak:
            entry["to_parts"] = statistics.median(own[r] / result["parts"][r] for r in rounds)
        result["programs"].append(entry)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("matris", nargs="+", help="path of a matris executable; .exe runs under "
                        "the --wine command")
    parser.add_argument("--sizes", default="300,1000,2000", help="comma-separated n")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds per size")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--peak", type=float, help="multiply-adds per second of one core, in "
                        "G/s (BM_Peak of the kernel benchmarks): print the sum of the parts")
    parser.add_argument("--wine", default="wine", help="the command that runs a .exe")
    parser.add_argument("--workdir", help="where the inputs and outputs go (default: a temp dir)")
    parser.add_argument("--smoke", action="store_true", help="one run at n = 8, to see it works")
    args = parser.parse_args()
    sizes = [8] if args.smoke else [int(s) for s in args.sizes.split(",")]
    if args.smoke:
        args.runs = 1
    programs = []
    for path in args.matris:
        path = os.path.abspath(path)
        programs.append(args.wine.split() + [path] if path.endswith(".exe") else [path])

    with tempfile.TemporaryDirectory(dir=args.workdir) as workdir:
        for index, argv in enumerate(programs):
            print(f"program {index + 1}: {' '.join(argv)}")
        head = "| n | input MB | output MB | floor s |"
        if args.peak:
            head += " parts s |"
        for index in range(len(programs)):
            p = f"{index + 1} "
            head += f" {p}s | {p}ratio | {p}peak MiB |"
            if index > 0:
                head += f" {p}to 1 |"
            if args.peak:
                head += f" {p}to parts |"
        head += " budget MiB |"
        print(head)
        print("|---" * (head.count("|") - 1) + "|")
        for n in sizes:
            r = bench_size(programs, n, args, workdir)
            line = f"| {r['n']} | {r['input_mb']:.1f} | {r['output_mb']:.1f} | {r['floor']:.3f} |"
            if args.peak:
                line += f" {statistics.median(r['parts']):.3f} |"
            for entry in r["programs"]:
                line += f" {entry['seconds']:.3f} | {entry['ratio']:.2f} | {entry['peak_mib']} |"
                if "to_first" in entry:
                    line += f" {entry['to_first']:.2f} |"
                if args.peak:
                    line += f" {entry['to_parts']:.2f} |"
            line += f" {r['budget_mib']:.1f} |"
            print(line, flush=True)


if __name__ == "__main__":
    main()
