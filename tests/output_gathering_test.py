#!/usr/bin/env python3
"""End-to-end checks of the gathered output of matris, on the real program.

    output_gathering_test.py pipe-driver MATRIS
        A driver on pipes writes each reply only after it has read the prompt
        that asks for it: the program must have written every prompt before it
        waits, or both would wait forever (a timeout fails the check).
    output_gathering_test.py full-file-system MATRIS
        Standard output on a small tmpfs that fills mid-run: the file keeps
        the bytes before the failure, the run ends with 6422 and status 1.
        Needs root to mount; exits 77 (skipped) without it.

Exits 0 when the check holds, 1 when it does not, 77 when it cannot run here.
"""

import os
import select
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20.0
SKIP = 77


def dialogue_input(n):
    """An n x n times n x n run, element (i, j) of A being i + j, of B i - j."""
    lines = [f"{n} {n}", f"{n} {n}"]
    lines += [str(i + j) for i in range(n) for j in range(n)]
    lines += [str(i - j) for i in range(n) for j in range(n)]
    return lines + [""]


def run_with_files(matris, lines, workdir):
    """The bytes a run from a file to a file writes: the expected output."""
    input_path = os.path.join(workdir, "input.txt")
    with open(input_path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    with open(input_path, "rb") as stdin:
        done = subprocess.run([matris], stdin=stdin, capture_output=True, timeout=TIMEOUT)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"the run from files failed: {done.returncode} {done.stderr!r}")
    return input_path, done.stdout


def waiting_for_reply(output):
    # Every prompt is a record left open (its line end comes with the next
    # record); the closing pause's message ends in its own line end.
    return output.endswith(b":") or output.endswith(b"basiniz.\r\n")


def read_until_prompt(process, output, answered, deadline):
    """Reads until a prompt stands after the first `answered` bytes."""
    while len(output) == answered or not waiting_for_reply(output):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            process.kill()
            sys.exit(f"no prompt within {TIMEOUT} s; the output ends {output[-80:]!r}")
        piece = os.read(process.stdout.fileno(), 65536)
        if not piece:
            sys.exit(f"the output ended while a reply was due; it ends {output[-80:]!r}")
        output += piece
    return output


def check_pipe_driver(matris):
    lines = dialogue_input(3)
    with tempfile.TemporaryDirectory() as workdir:
        _, expected = run_with_files(matris, lines, workdir)
    process = subprocess.Popen([matris], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + TIMEOUT
    output = b""
    for line in lines:
        output = read_until_prompt(process, output, len(output), deadline)
        process.stdin.write(line.encode("ascii") + b"\n")
        process.stdin.flush()
    process.stdin.close()
    output += process.stdout.read()
    status = process.wait(timeout=TIMEOUT)
    if status != 0 or output != expected:
        sys.exit(f"status {status}; the pipe got {len(output)} bytes, files {len(expected)}")


def check_full_file_system(matris):
    if os.geteuid() != 0:
        print("skipped: mounting a tmpfs needs root")
        return SKIP
    with tempfile.TemporaryDirectory() as workdir:
        input_path, expected = run_with_files(matris, dialogue_input(40), workdir)
        small = os.path.join(workdir, "small")
        os.mkdir(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                          capture_output=True).returncode != 0:
            print("skipped: no tmpfs could be mounted")
            return SKIP
        try:
            output_path = os.path.join(small, "output.txt")
            with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
                done = subprocess.run([matris], stdin=stdin, stdout=stdout,
                                      stderr=subprocess.PIPE, timeout=TIMEOUT)
            with open(output_path, "rb") as f:
                written = f.read()
        finally:
            subprocess.run(["umount", small], check=True)
    frame = b"\r\nrun-time error F6422: WRITE(CON)\r\n- no room left on the output device\r\n"
    if done.returncode != 1 or done.stderr != frame:
        sys.exit(f"status {done.returncode}, standard error {done.stderr!r}")
    if not written or len(written) >= len(expected) or not expected.startswith(written):
        sys.exit(f"the file holds {len(written)} bytes, not a prefix of the {len(expected)}")
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pipe-driver", "full-file-system"):
        sys.exit(__doc__)
    matris = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "pipe-driver":
        check_pipe_driver(matris)
        return 0
    return check_full_file_system(matris)


if __name__ == "__main__":
    sys.exit(main())
