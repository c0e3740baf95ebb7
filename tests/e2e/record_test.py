#!/usr/bin/env python3
"""run_transcript.py --record gives back a transcript's expected sections.

usage: record_test.py MATRIS

Each case takes a transcript that passes, takes away its expected sections
(stdout, stderr, unread, status) or fills them with wrong bytes, records it
with the program and compares the file with the original byte for byte: the
recording must write what the transcript says, in its own escapes, and keep
the comment, the directives and the stdin section as they were.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_transcript.py")
EXPECTED = ("stdout", "stderr", "unread", "status")

# (transcript, what is done to its expected sections before recording)
CASES = [
    ("two_by_two.txt", "missing"),  # a file run ending in the closing pause
    ("bad_element_mid_entry.txt", "missing"),  # an error frame on stderr, status 1
    ("last_element_ends_a_full_block_in_pieces.txt", "stale"),  # a pipe fed in pieces
    ("output_past_file_size_limit.txt", "missing"),  # output cut short: trailing blanks, no line end
    ("over_long_line_leaves_nothing_typed.txt", "stale"),  # a pty, its unread section kept
]


def without_expected(text, how):
    kept, in_expected = [], False
    for line in text.split("\n")[:-1]:  # each line ends in LF, the last one too
        header = re.fullmatch(r"--- (\w+)", line)
        if header:
            in_expected = header.group(1) in EXPECTED
            if in_expected and how == "missing":
                continue
            kept.append(line)
            if in_expected:  # stale: wrong bytes, a line end where none was
                kept.append("9" if header.group(1) == "status" else "stale\\x20\\c")
            continue
        if not in_expected:
            kept.append(line)
    return "".join(line + "\n" for line in kept)


def main():
    matris = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, how in CASES:
            original = open(os.path.join(HERE, name), encoding="ascii").read()
            path = os.path.join(folder, name)
            with open(path, "w", encoding="ascii", newline="\n") as f:
                f.write(without_expected(original, how))
            run = subprocess.run([sys.executable, RUNNER, "--record", matris, path],
                                 capture_output=True, text=True)
            recorded = open(path, encoding="ascii").read()
            if run.returncode != 0 or recorded != original:
                failures += 1
                print(f"FAILED {name} ({how}): status {run.returncode}, {run.stdout.strip()}")
                shutil.copy(path, os.path.join(folder, name + ".recorded"))
                print(recorded)
            else:
                print(f"ok {name} ({how})")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
