#!/usr/bin/env python3
"""A run whose elements and result rows go on threads, under small stack limits.

    stack_limit_test.py MATRIS

The steps' threads get stacks of the size of the stack limit, so a frame of
theirs that keeps a large array on the stack ends the run under a small one.
A 200 x 200 run from a file to a file, under each limit below, must end as the
same run without a limit does: the same output, no message, status 0.

Exits 0 when every run matches, 1 when one does not.
"""

import os
import resource
import subprocess
import sys
import tempfile

TIMEOUT = 60.0
LIMITS_KIB = (32, 48, 64)
N = 200


def dialogue_input(n):
    lines = [f"{n} {n}", f"{n} {n}"] + [str(k + 1) for k in range(2 * n * n)]
    return ("\n".join(lines) + "\n\n").encode("ascii")


def run(matris, input_path, output_path, stack_kib=None):
    def limit():
        if stack_kib is not None:
            resource.setrlimit(resource.RLIMIT_STACK, (stack_kib * 1024, stack_kib * 1024))

    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        done = subprocess.run([matris], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=limit, timeout=TIMEOUT)
    with open(output_path, "rb") as f:
        return done.returncode, f.read(), done.stderr


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    matris = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        input_path = os.path.join(workdir, "input.txt")
        with open(input_path, "wb") as f:
            f.write(dialogue_input(N))
        output_path = os.path.join(workdir, "output.txt")
        expected = run(matris, input_path, output_path)
        if expected[0] != 0 or expected[2]:
            sys.exit(f"the run without a limit failed: {expected[0]} {expected[2]!r}")
        for kib in LIMITS_KIB:
            status, out, err = run(matris, input_path, output_path, kib)
            if (status, out, err) != expected:
                failures += 1
                print(f"stack limit {kib} KiB: status {status}, {len(out)} bytes of output "
                      f"(expected {len(expected[1])}), stderr {err[:200]!r}")
    if failures:
        return 1
    print(f"stack limits {', '.join(map(str, LIMITS_KIB))} KiB: the same run as without")
    return 0


if __name__ == "__main__":
    sys.exit(main())
