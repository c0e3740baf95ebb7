#!/usr/bin/env python3
"""Runs the real program short of memory at its start.

Usage: startup_memory.py PROGRAM SHIM

SHIM is a malloc preloaded into the program that refuses what MATRIS_REFUSE
names (refuse_malloc.cc). Reading a file ahead is only a speed-up: with its
64 KiB refused the run goes on reading block by block and writes what it
writes with memory to spare. Any other storage of the start-up refused ends
the run with the 6700 frame and status 1, whether standard input is a file
or a pipe; never with an abort. --help and --version take no memory at all:
with every request refused they still write their texts, with status 0.
"""

import os
import subprocess
import sys
import tempfile

DIALOGUE = b"1 1\n1 1\n5\n7\n\n"
FRAME_6700 = b"\r\nrun-time error F6700\r\n- not enough memory for the console\r\n"
TIMEOUT = 20


def run(program, shim, refuse, stdin_kind, workdir, args=()):
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    if refuse is not None:
        env["LD_PRELOAD"] = shim
        env["MATRIS_REFUSE"] = refuse
    out_path = os.path.join(workdir, "stdout")
    with open(out_path, "wb") as out:
        if stdin_kind == "file":
            in_path = os.path.join(workdir, "stdin")
            with open(in_path, "wb") as f:
                f.write(DIALOGUE)
            with open(in_path, "rb") as stdin:
                done = subprocess.run([program, *args], stdin=stdin, stdout=out,
                                      stderr=subprocess.PIPE, env=env, timeout=TIMEOUT)
        else:
            done = subprocess.run([program, *args], input=DIALOGUE, stdout=out,
                                  stderr=subprocess.PIPE, env=env, timeout=TIMEOUT)
    with open(out_path, "rb") as f:
        return done.returncode, f.read(), done.stderr


def main():
    program, shim = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        spared = {args: run(program, shim, None, "file", workdir, args)
                  for args in ((), ("--help",), ("--version",))}
        for args, (status, _, err) in spared.items():
            if status != 0 or err:
                print(f"the run {args} with memory to spare ended {status}: {err!r}")
                return 1
        cases = [
            # what is refused, how standard input comes, the arguments, the run expected
            ("the read-ahead's space alone", "65536/1", "file", (), spared[()]),
            ("every 64 KiB block", "65536", "file", (), (1, b"", FRAME_6700)),
            ("every 64 KiB block", "65536", "pipe", (), (1, b"", FRAME_6700)),
            ("every request", "all", "file", (), (1, b"", FRAME_6700)),
            ("every request", "all", "pipe", (), (1, b"", FRAME_6700)),
            ("every request", "all", "file", ("--help",), spared[("--help",)]),
            ("every request", "all", "file", ("--version",), spared[("--version",)]),
        ]
        for what, refuse, stdin_kind, args, expected in cases:
            got = run(program, shim, refuse, stdin_kind, workdir, args)
            if got != expected:
                failures += 1
                print(f"{what} refused, standard input a {stdin_kind}, {' '.join(args)}: "
                      f"status {got[0]}, "
                      f"standard error {got[2]!r}, {len(got[1])} bytes of output; "
                      f"expected status {expected[0]}, standard error {expected[2]!r}, "
                      f"{len(expected[1])} bytes of output")
    print(f"{len(cases)} shortages, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
