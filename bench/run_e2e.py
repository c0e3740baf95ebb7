#!/usr/bin/env python3
"""End-to-end benchmark: matris from an input file to a new output file.

For each size n it generates a seeded input (two n x n matrices, every
element on its own line, an empty reply to the closing pause), then measures
side by side, run after run:

  floor   `cat` of the input to /dev/null, then `cat` of the expected output
          into a new file: the cost of moving the same bytes;
  matris  the program from the input file to a new output file.

It prints the medians, their ratio and the program's peak resident memory
against the budget of 6 n^2 x 4 bytes + 8 MiB. A first, untimed run of the
program gives the expected output, checked here (the two products agree, and
sampled elements equal their dot products), and the peak memory, taken by
/usr/bin/time: a child of this script would count the script's own memory.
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


def timed(argv, stdin_path, stdout_path):
    """Runs argv with the given files; returns the seconds it took."""
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout:
        start = time.perf_counter()
        process = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if process.returncode != 0 or process.stderr:
        sys.exit(f"{argv[0]} ended with {process.returncode}: {process.stderr[:200]!r}")
    return seconds


def peak_kib(argv, stdin_path, stdout_path, workdir):
    """Runs argv under /usr/bin/time; its peak resident memory, or None."""
    if not os.access(GNU_TIME, os.X_OK):
        timed(argv, stdin_path, stdout_path)
        return None
    report = os.path.join(workdir, "time.txt")
    timed([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin_path, stdout_path)
    with open(report, encoding="ascii") as f:
        return int(f.read().split()[-1])


def measure_floor(input_path, expected_path, target_path):
    os.unlink(target_path) if os.path.exists(target_path) else None
    return timed(["cat"], input_path, os.devnull) + timed(["cat"], expected_path, target_path)


def measure_matris(matris, input_path, target_path):
    os.unlink(target_path) if os.path.exists(target_path) else None
    return timed([matris], input_path, target_path)


def bench_size(matris, n, runs, seed, workdir):
    rng = random.Random(seed * 100003 + n)
    a, b = random_matrix(rng, n), random_matrix(rng, n)
    input_path = os.path.join(workdir, f"input_{n}.txt")
    expected_path = os.path.join(workdir, f"expected_{n}.txt")
    target_path = os.path.join(workdir, f"out_{n}.txt")
    write_input(input_path, n, a, b)

    peak = peak_kib([matris], input_path, expected_path, workdir)
    with open(expected_path, "rb") as f:
        check_output(f.read(), n, a, b, rng)

    floors, times = [], []
    for _ in range(runs):
        floors.append(measure_floor(input_path, expected_path, target_path))
        times.append(measure_matris(matris, input_path, target_path))
    os.unlink(target_path)
    return {
        "n": n,
        "input_mb": os.path.getsize(input_path) / 1e6,
        "output_mb": os.path.getsize(expected_path) / 1e6,
        "floor": statistics.median(floors),
        "matris": statistics.median(times),
        "peak_mib": f"{peak / 1024:.1f}" if peak else "-",
        "budget_mib": (6 * n * n * 4) / 2**20 + 8,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("matris", help="path of the matris executable")
    parser.add_argument("--sizes", default="300,1000,2000", help="comma-separated n")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per size")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workdir", help="where the inputs and outputs go (default: a temp dir)")
    parser.add_argument("--smoke", action="store_true", help="one run at n = 8, to see it works")
    args = parser.parse_args()
    sizes = [8] if args.smoke else [int(s) for s in args.sizes.split(",")]
    runs = 1 if args.smoke else args.runs
    matris = os.path.abspath(args.matris)

    with tempfile.TemporaryDirectory(dir=args.workdir) as workdir:
        print("| n | input MB | output MB | floor s | matris s | ratio | peak MiB | budget MiB |")
        print("|---|---|---|---|---|---|---|---|")
        for n in sizes:
            r = bench_size(matris, n, runs, args.seed, workdir)
            print(f"| {r['n']} | {r['input_mb']:.1f} | {r['output_mb']:.1f} | {r['floor']:.3f} "
                  f"| {r['matris']:.3f} | {r['matris'] / r['floor']:.1f} | {r['peak_mib']} "
                  f"| {r['budget_mib']:.1f} |", flush=True)


if __name__ == "__main__":
    main()
