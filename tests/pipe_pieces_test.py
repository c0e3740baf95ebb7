#!/usr/bin/env python3
"""Standard input from a pipe, however its writer cuts it, reads as from a file.

    pipe_pieces_test.py [--emulator CMD] [--cases N] [--seed S] MATRIS

Generates N dialogue inputs (seeded, so a run repeats): dimensions, elements and a
pause reply, with values padded to lengths around the 132-byte blocks in which the
program reads, blank lines, LF or CR LF line ends, and now and then a bad value or
an input that ends early. Every input ends in LF and holds no Ctrl+Z (which counts
by where it stands in a block). Each input runs once from a file, then from a pipe
written in pieces of 1, 131, 132 and 133 bytes and of random sizes; the writer waits
for each piece to be read before it writes the next, so that the program's reads
end where the pieces do. Every pipe run must write exactly the bytes to standard
output and standard error, and end with the status, of the file run. Standard
output and standard error are files in all runs.

On Linux the closing pause runs tests/e2e/interpreters/record_args.sh, which shows
the command it was given; with --emulator (the Windows build under Wine) it runs the
system's own interpreter. Exits 0 when every run matches, 1 otherwise.
"""

import argparse
import array
import fcntl
import os
import random
import shlex
import subprocess
import sys
import tempfile
import termios
import time

PIECE_WAIT_SECONDS = 10.0
RUN_SECONDS = 60.0
# Lengths around one and two blocks, for padding values and lines.
PADS = (1, 60, 125, 126, 127, 128, 129, 130, 131, 132, 133, 200, 263, 264, 265)
SEPARATORS = (" ", ",", "\t", " , ")
REPLIES = ("", "x", "   ", "echo merhaba", "echo merhaba" + " " * 130, "ab" + " " * 140,
           "q" * 140, "echo " + "a" * 123, "echo " + "a" * 124)


def padded(rng, value):
    text = str(value)
    style = rng.random()
    if style < 0.3:
        sign = "-" if value < 0 else ""
        text = sign + "0" * rng.choice(PADS) + str(abs(value))
    elif style < 0.5:
        text = " " * rng.choice(PADS) + text
    if rng.random() < 0.2:
        text += " " * rng.choice(PADS)
    return text


def dialogue(rng):
    """One generated input, as bytes."""
    def pair(first, second):
        return padded(rng, first) + rng.choice(SEPARATORS) + padded(rng, second)

    lines = []
    rows, inner, columns = (rng.randint(0, 3) for _ in range(3))
    if rng.random() < 0.3:
        lines += [pair(rows, inner), pair(inner + 1, columns)]  # asked again
    lines += [pair(rows, inner), pair(inner, columns)]
    for _ in range(max(rows, 0) * inner + inner * max(columns, 0)):
        if rng.random() < 0.05:
            lines.append(" " * rng.choice(PADS))  # a blank line is skipped
        lines.append(padded(rng, rng.randint(-999, 999)))
    if rng.random() < 0.05:
        lines.insert(rng.randrange(len(lines) + 1), "x")  # 6101 where it lands
    lines.append(rng.choice(REPLIES))
    if rng.random() < 0.1:
        lines = lines[:rng.randrange(len(lines))]  # 6501 before the end
    line_end = "\r\n" if rng.random() < 0.3 else "\n"
    return "".join(line + line_end for line in lines).encode("ascii")


def piece_sizes(rng, kind):
    while True:
        yield rng.randint(1, 300) if kind == "random" else kind


def unread(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def run(argv, env, folder, data, kind=None, rng=None):
    """(stdout, stderr, status) of one run: from a file, or from a pipe in pieces."""
    out_path, err_path = os.path.join(folder, "out"), os.path.join(folder, "err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        if kind is None:
            in_path = os.path.join(folder, "in")
            with open(in_path, "wb") as f:
                f.write(data)
            with open(in_path, "rb") as stdin:
                status = subprocess.run(argv, stdin=stdin, stdout=out, stderr=err, env=env,
                                        cwd=folder, timeout=RUN_SECONDS).returncode
        else:
            proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                    env=env, cwd=folder)
            feed(proc, data, piece_sizes(rng, kind))
            status = proc.wait(timeout=RUN_SECONDS)
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        return out.read(), err.read(), status


def feed(proc, data, sizes):
    fd = proc.stdin.fileno()
    at = 0
    try:
        while at < len(data) and proc.poll() is None:
            size = next(sizes)
            os.write(fd, data[at:at + size])
            at += size
            deadline = time.monotonic() + PIECE_WAIT_SECONDS
            while unread(fd) and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.0002)
    except BrokenPipeError:  # the program has ended without reading it all
        pass
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--emulator", default="", help="a command that runs the program")
    parser.add_argument("--cases", type=int, default=40)
    parser.add_argument("--seed", type=int, default=132)
    parser.add_argument("matris")
    args = parser.parse_args()

    argv = shlex.split(args.emulator) + [os.path.abspath(args.matris)]
    env = {name: value for name, value in os.environ.items() if name != "COMSPEC"}
    if not args.emulator:
        here = os.path.dirname(os.path.abspath(__file__))
        env["COMSPEC"] = os.path.join(here, "e2e", "interpreters", "record_args.sh")
    rng = random.Random(args.seed)
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="matris-pieces-") as folder:
        for case in range(args.cases):
            data = dialogue(rng)
            expected = run(argv, env, folder, data)
            for kind in (1, 131, 132, 133, "random"):
                got = run(argv, env, folder, data, kind, rng)
                if got == expected:
                    passed += 1
                    continue
                failed += 1
                print(f"case {case} (seed {args.seed}), pieces of {kind}: the pipe gave "
                      f"{got!r}\n  the file gave {expected!r}\n  for the input {data!r}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
