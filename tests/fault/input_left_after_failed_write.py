#!/usr/bin/env python3
"""Where a failed write leaves standard input, a regular file, for whoever reads it next.

    input_left_after_failed_write.py MATRIS

Each run below fails to write a record and ends with status 1; the offset of
standard input after it must be where reading one statement at a time stops:
the blocks of 132 bytes read before the record that failed, and no more.

Exits 0 when every offset is right, 1 when one is not.
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile

TIMEOUT = 60.0

# 1 x 3000 times 3000 x 1, every element line "7": the record that fails
# stands in the first element run, or after a piece of it went out.
PLAIN_SEVENS = b"1 3000\n3000 1\n" + b"7\n" * 6000 + b"\n"

# (what, input, standard output, file-size limit, offset left)
CASES = [
    # The banner's first record fails before anything is read.
    ("full device", b"1\n", "/dev/full", None, 0),
    ("file-size limit 2000", PLAIN_SEVENS, "file", 2000, 132),
    ("file-size limit 70000", PLAIN_SEVENS, "file", 70000, 2508),
]


def run(matris, input_bytes, output, limit, workdir):
    input_path = os.path.join(workdir, "input")
    with open(input_path, "wb") as f:
        f.write(input_bytes)

    def set_limit():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    out_path = output if output != "file" else os.path.join(workdir, "output")
    with open(input_path, "rb") as stdin, open(out_path, "wb") as stdout:
        done = subprocess.run([matris], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=set_limit, timeout=TIMEOUT)
        return done.returncode, os.lseek(stdin.fileno(), 0, os.SEEK_CUR), done.stderr


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for what, input_bytes, output, limit, expected in CASES:
            status, offset, err = run(sys.argv[1], input_bytes, output, limit, workdir)
            if status != 1 or offset != expected or b"F6422" not in err:
                failures += 1
                print(f"{what}: status {status}, input left at {offset} (expected {expected}), "
                      f"stderr {err!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
