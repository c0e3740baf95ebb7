#!/usr/bin/env python3
"""--help and --version end the process once their text is written.

Usage: own_options_test.py PROGRAM

Each option is run with standard input at its end, with a file holding a
whole dialogue and with a pipe holding one: each run writes the same text and
nothing else (no banner, no prompt), nothing on standard error, and ends with
status 0. With the file, a command run after the program in the same shell
reads the file from its first byte: the program read nothing of it.
"""

import os
import subprocess
import sys
import tempfile

DIALOGUE = b"1 1\n1 1\n5\n7\n\n"
BEGINNINGS = {"--help": b"Usage: matris ", "--version": b"matris "}
TIMEOUT = 20


def main():
    program = sys.argv[1]
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        empty = os.path.join(workdir, "empty")
        dialogue = os.path.join(workdir, "dialogue")
        with open(empty, "wb"), open(dialogue, "wb") as f:
            f.write(DIALOGUE)
        for option, beginning in BEGINNINGS.items():
            runs = {}
            for name, path in (("at its end", empty), ("a file", dialogue)):
                with open(path, "rb") as stdin:
                    runs[name] = subprocess.run([program, option], stdin=stdin, capture_output=True,
                                                env=env, timeout=TIMEOUT)
            runs["a pipe"] = subprocess.run([program, option], input=DIALOGUE, capture_output=True,
                                            env=env, timeout=TIMEOUT)
            text = runs["at its end"].stdout
            if not text.startswith(beginning) or not text.endswith(b"\n"):
                failures.append(f"{option}: the text is {text[:60]!r}...")
            for name, done in runs.items():
                if (done.returncode, done.stdout, done.stderr) != (0, text, b""):
                    failures.append(f"{option}, standard input {name}: status {done.returncode}, "
                                    f"{len(done.stdout)} bytes of output against {len(text)}, "
                                    f"standard error {done.stderr[:80]!r}")
            with open(dialogue, "rb") as stdin:
                after = subprocess.run(["sh", "-c", '"$0" "$1"; cat', program, option],
                                       stdin=stdin, capture_output=True, env=env, timeout=TIMEOUT)
            if after.stdout != text + DIALOGUE:
                failures.append(f"{option}: the command after it read {after.stdout[len(text):]!r} "
                                f"of the file, not all of it")
    for failure in failures:
        print(failure)
    print(f"--help and --version: {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
