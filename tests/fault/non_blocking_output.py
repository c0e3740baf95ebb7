#!/usr/bin/env python3
"""Standard output as a pipe in non-blocking mode, with a reader slower than the program.

Usage: non_blocking_output.py PROGRAM

A dialogue of 80000 result rows writes far more than a pipe holds, so the
program's writes find the pipe full again and again. Every byte must still
arrive, in order, with status 0: the same bytes the program writes to a file.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

DIALOGUE = b"40000 0\n0 0\n\n"
TIMEOUT = 60


def to_file(program, workdir):
    path = os.path.join(workdir, "stdout")
    with open(path, "wb") as out:
        done = subprocess.run([program], input=DIALOGUE, stdout=out, timeout=TIMEOUT)
    return done.returncode, open(path, "rb").read()


def to_slow_pipe(program):
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=writer)
    os.close(writer)
    # A run that hangs is stopped, so that the reads below end.
    stopper = threading.Timer(TIMEOUT, proc.kill)
    stopper.start()
    proc.stdin.write(DIALOGUE)
    proc.stdin.close()
    got = bytearray()
    while True:
        time.sleep(0.001)  # slower than the program
        piece = os.read(reader, 4096)
        if not piece:
            break
        got += piece
    os.close(reader)
    status = proc.wait()
    stopper.cancel()
    return status, bytes(got)


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="matris-fault-") as workdir:
        file_status, expected = to_file(program, workdir)
    status, got = to_slow_pipe(program)
    if file_status != 0 or len(expected) < 4 * 65536:
        print(f"the run to a file did not give a long output: status {file_status}")
        return 1
    if status != 0 or got != expected:
        print(f"status {status}, {len(got)} of {len(expected)} bytes arrived"
              + ("" if got == expected[:len(got)] else ", not in order"))
        return 1
    print(f"{len(got)} bytes through a non-blocking pipe, status 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
