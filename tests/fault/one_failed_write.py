#!/usr/bin/env python3
"""One write to standard output that fails with EIO, which the program ignores.

    one_failed_write.py MATRIS SHIM

SHIM fails the write numbered MATRIS_FAIL_WRITE (fail_one_write.cc). A record
whose write fails in a way that is ignored is lost and the run goes on, so a
100 x 100 run from a file to a file that meets one such failure, wherever it
falls, must end with status 0 and lose one piece of its output at most: a
record (at most 79 bytes) or a line end, the rest whole and in order.

Exits 0 when every run holds, 1 when one does not.
"""

import os
import subprocess
import sys
import tempfile

TIMEOUT = 60.0
N = 100
FAILING_WRITES = (1, 2, 3, 5, 10, 20, 25, 60)


def dialogue_input(n):
    lines = [f"{n} {n}", f"{n} {n}"]
    lines += [str(k * 7919 % 20001 - 10000) for k in range(2 * n * n)]
    return ("\n".join(lines) + "\n\n").encode("ascii")


def run(matris, input_path, output_path, env):
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        done = subprocess.run([matris], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              env=env, timeout=TIMEOUT)
    with open(output_path, "rb") as f:
        return done.returncode, f.read(), done.stderr


def one_piece_lost(whole, out):
    """Whether `out` is `whole` less one run of at most 79 bytes."""
    if len(whole) - len(out) > 79:
        return False
    head = 0
    while head < len(out) and out[head] == whole[head]:
        head += 1
    return whole.endswith(out[head:])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    matris, shim = sys.argv[1:]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        input_path = os.path.join(workdir, "input")
        with open(input_path, "wb") as f:
            f.write(dialogue_input(N))
        output_path = os.path.join(workdir, "output")
        status, whole, err = run(matris, input_path, output_path, dict(os.environ))
        if status != 0 or err:
            sys.exit(f"the run without a failure failed: {status} {err!r}")
        for failing in FAILING_WRITES:
            env = dict(os.environ, LD_PRELOAD=shim, MATRIS_FAIL_WRITE=str(failing))
            status, out, err = run(matris, input_path, output_path, env)
            if status != 0 or err or not one_piece_lost(whole, out):
                failures += 1
                print(f"write {failing} failing: status {status}, "
                      f"{len(whole) - len(out)} bytes lost, stderr {err!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
