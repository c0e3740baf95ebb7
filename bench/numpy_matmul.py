#!/usr/bin/env python3
"""numpy's int32 matmul at the benchmark sizes, the yardstick for the products.

For comparison only: numpy is no dependency of the project. Prints the median
seconds of a few products of random n x n int32 matrices per size, and the
multiply-adds per second.
"""

import argparse
import statistics
import time

import numpy


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="64,300,1000,2000", help="comma-separated n")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    rng = numpy.random.default_rng(1)
    print("| n | numpy int32 matmul s | multiply-adds/s |")
    print("|---|---|---|")
    for n in (int(s) for s in args.sizes.split(",")):
        a = rng.integers(-2**31, 2**31, size=(n, n), dtype=numpy.int32)
        b = rng.integers(-2**31, 2**31, size=(n, n), dtype=numpy.int32)
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            numpy.matmul(a, b)
            times.append(time.perf_counter() - start)
        median = statistics.median(times)
        print(f"| {n} | {median:.4f} | {n**3 / median / 1e9:.2f} G |", flush=True)


if __name__ == "__main__":
    main()
