#!/usr/bin/env python3
"""Ends standard input after every byte of short dialogues in turn.

Usage: cut_input.py PROGRAM

Each dialogue is run whole first: status 0, nothing on standard error. Then
for every length short of the whole, the program reads only that many bytes,
from a file and from a pipe, and must end with status 1 and exactly one frame
of error 6501: in the READ context while values are still wanted, in the WRITE
context once the closing pause waits for its reply. What it wrote to standard
output must be the start of what the whole run wrote, and of what every
longer cut wrote, closed by the close-down's line end: the input ending loses
nothing that was due before it. A file and a pipe must give the same bytes.

The values are single digits, so that a cut never turns one value into
another, and the pause's reply is empty, so that only the whole input ends
normally.
"""

import os
import re
import subprocess
import sys
import tempfile

# name, the lines that the dialogue reads as values
DIALOGUES = [
    ("one by one", ["1 1", "1 1", "5", "7"]),
    ("mismatch, then 1 x 2 by 2 x 1", ["1 2", "3 1", "1 2", "2 1", "4", "5", "6", "7"]),
    ("separators and blank lines", [" 2,2", "", "2\t2", "1", "2", "3", " 4", "5", "6", "7", "8"]),
]

FRAME = re.compile(rb"\r\nrun-time error F6501: (READ|WRITE)\(CON\)\r\n- [^\r\n]+\r\n")
TIMEOUT = 20


def run_from_file(program, data, workdir):
    path = os.path.join(workdir, "stdin")
    with open(path, "wb") as f:
        f.write(data)
    with open(path, "rb") as stdin:
        done = subprocess.run([program], stdin=stdin, capture_output=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


def run_from_pipe(program, data, workdir):
    done = subprocess.run([program], input=data, capture_output=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


def check_dialogue(program, name, lines, workdir):
    """Returns the faults found, one text each."""
    whole = "".join(line + "\n" for line in lines).encode() + b"\n"
    # From the second byte of the last values line on, every value is there.
    pause_from = len("".join(line + "\n" for line in lines[:-1])) + 1
    faults, outputs = [], {}
    for source, run in (("file", run_from_file), ("pipe", run_from_pipe)):
        status, full_out, err = run(program, whole, workdir)
        if status != 0 or err:
            faults.append(f"{name}, {source}: the whole input ended with status {status}, "
                          f"standard error {err!r}")
            continue
        previous = b""
        for length in range(len(whole)):
            status, out, err = run(program, whole[:length], workdir)
            outputs.setdefault(length, set()).add(out)
            where = f"{name}, {source}, cut after {length} bytes ({whole[:length]!r})"
            context = b"WRITE" if length >= pause_from else b"READ"
            frame = FRAME.fullmatch(err)
            if status != 1:
                faults.append(f"{where}: status {status}, expected 1")
            if not frame or frame.group(1) != context:
                faults.append(f"{where}: standard error {err[:160]!r}, expected one frame of "
                              f"6501 in the {context.decode()} context")
            if not full_out.startswith(out):
                same = len(os.path.commonprefix([full_out, out]))
                faults.append(f"{where}: standard output departs from the whole run's at "
                              f"byte {same}: {out[same:same + 40]!r}")
            if not out.endswith(b"\r\n") or not out.startswith(previous):
                faults.append(f"{where}: standard output {out[-40:]!r} does not close its line "
                              f"or does not go on from the shorter cut's")
            previous = out
    faults += [f"{name}, cut after {length} bytes: a file and a pipe gave different output"
               for length, seen in outputs.items() if len(seen) > 1]
    return faults, 2 * len(whole)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    faults, runs = [], 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, lines in DIALOGUES:
            found, count = check_dialogue(program, name, lines, workdir)
            faults += found
            runs += count
    for fault in faults:
        print(fault)
    print(f"{runs} runs checked, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
