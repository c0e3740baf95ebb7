#!/usr/bin/env python3
"""Runs the matrix program on generated dialogues and checks it against
reference.py, end to end.

    dialogues.py [--seed S] MATRIS [N]

Each of N seeded dialogues (200 by default) is typed input for the
dimension prompts (two integers each), the element prompts (one each) and
the closing pause, written in the forms that compare.py generates. The
reference reads it as the program's statements would take it, and says
what each statement assigns, the error that ends the run if any, and how
much of the input the program's reads deliver. The program then runs on it
from a file, and again on the same values typed plainly, one statement to a
line (then the same failing text, or the pause's line): both runs must give
the same standard output, standard error and status, the frame the one the
reference predicts, and the file must be left where the reference's reads
end. The pause runs `true`, whatever its reply. Exits 0 when nothing
differs, 1 otherwise.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import reference  # noqa: E402

# Typed dimensions: small counts in the forms the scanner takes.
COUNTS = ("0", "1", "2", "3", "-1", "+2", "#2", "2#11", "0#3", "002", "2*2", "2*", "1*3",
          "-1*1", ",", "/", "''", "()", " ", "3 2", "2,2", "2/", "\t1")
# A plain line that makes a statement raise each error.
FAILING = {6100: b"2147483648\n", 6101: b"x\n", 6302: b"16#1#2\n", 6303: b"1#1\n",
           6502: b"0*1\n", 6503: b"2*2*2\n", 6504: b"(1)\n"}
LARGEST_COUNT = 6
# A dialogue takes a few milliseconds; one that runs for ever is stopped here.
RUN_SECONDS = 10


def element_count(text):
    """How many elements the dimension dialogue asks for when typed `text`;
    None when it wants more input, 0 when it ends in another error."""
    reader = reference.Reader(reference.Source(text, "file"), False)
    counts = [0, 0, 0, 0]
    try:
        while True:
            counts[0:2] = reference.run_statement(reader, 2, counts[0:2])
            counts[2:4] = reference.run_statement(reader, 2, counts[2:4])
            if counts[1] == counts[2]:
                break
    except reference.InputError as raised:
        return None if raised.number == 6501 else 0
    rows_a, columns_a, rows_b, columns_b = (max(count, 0) for count in counts)
    return rows_a * columns_a + rows_b * columns_b


def dimension_line(rng):
    if rng.random() < 0.05:
        return compare.typed_line(rng)
    return " ".join(rng.choice(COUNTS) for _ in range(rng.randint(1, 2)))


def typed_dialogue(rng):
    line_end = rng.choice(compare.LINE_ENDS[:2])
    lines = []
    elements = None
    for _ in range(6):  # attempts, until the dimensions match
        lines += [dimension_line(rng), dimension_line(rng)]
        elements = element_count((line_end.join(lines) + line_end).encode("latin-1"))
        if elements is not None and rng.random() < 0.9:
            break
    # Mostly a line to each element, now and then one short or one over.
    elements = min(elements or 0, 80) + rng.choices((0, -1, 1), (8, 1, 1))[0]
    for _ in range(elements):
        lines.append(compare.typed_line(rng) if rng.random() < 0.1 else
                     compare.good_value(rng) or ",")
    text = line_end.join(lines) + line_end
    if rng.random() < 0.8:
        text += rng.choice(("", "", " ", "a", "echo hi", "x" * 200)) + line_end  # the pause's reply
    return compare.shape_blocks(rng, text.encode("latin-1"))


class Predicted(Exception):
    """A dialogue that would take too long or too much memory to run."""


def predict(data):
    """What the reference reads: the plain input that gives the same run,
    the error's number and context (None when the run ends well), and the
    bytes the reads deliver."""
    source = reference.Source(data, "file")
    reader = reference.Reader(source, False)
    plain = []
    counts = [0, 0, 0, 0]

    def statement(items, values):
        reference.run_statement(reader, items, values)
        plain.append(b" ".join(b"%d" % v for v in values) + b"\n")
        return values

    try:
        while True:
            counts[0:2] = statement(2, counts[0:2])
            counts[2:4] = statement(2, counts[2:4])
            if counts[1] == counts[2]:
                break
            if len(plain) > 40:
                raise Predicted()
        if max(counts) > LARGEST_COUNT:
            raise Predicted()
        for rows, columns in ((counts[0], counts[1]), (counts[2], counts[3])):
            for _ in range(max(rows, 0) * max(columns, 0)):
                statement(1, [0])
    except reference.InputError as raised:
        return b"".join(plain) + FAILING.get(raised.number, b""), (raised.number, "READ"), source.at
    reply_at = reader.taken()
    try:
        c = reader.next_char()
        while c not in (reference.CR, reference.LF):
            c = reader.next_char()
        if c == reference.CR:
            reader.next_char()
    except reference.InputError as raised:
        return b"".join(plain), (raised.number, "WRITE"), source.at
    # The reply as typed, but for a Ctrl+Z, which would end the plain input
    # where it falls in another block; the pause runs `true` whatever it gets.
    reply = data[reply_at:reader.taken()].replace(b"\x1a", b"z")
    return b"".join(plain) + reply, None, source.at


def run(binary, data):
    with tempfile.TemporaryFile() as stdin:
        stdin.write(data)
        stdin.seek(0)
        env = {"PATH": os.environ.get("PATH", ""), "COMSPEC": shutil.which("true")}
        try:
            done = subprocess.run([binary], stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            return None, b"", b"did not end within %d s" % RUN_SECONDS, None
        return done.returncode, done.stdout, done.stderr, os.lseek(stdin.fileno(), 0, os.SEEK_CUR)


FRAME = re.compile(rb"\r\nrun-time error F(\d{4}): (READ|WRITE)\(CON\)\r\n- [^\r\n]+\r\n\Z")


def check(binary, data):
    """The differences of one dialogue, as lines of text."""
    plain, error, delivered = predict(data)
    status, out, err, offset = run(binary, data)
    plain_status, plain_out, plain_err, _ = run(binary, plain)
    differences = []
    if (status, out, err) != (plain_status, plain_out, plain_err):
        differences.append("typed as %r it gave status %s, stderr %r; stdout %s" % (
            plain, plain_status, plain_err, "the same" if out == plain_out else "differs"))
    frame = FRAME.match(err)
    got = (int(frame.group(1)), frame.group(2).decode()) if frame else None
    if got != error or status != (1 if error else 0):
        differences.append("expected %s, got status %s and stderr %r" % (
            "error %d in %s" % error if error else "a normal end", status, err))
    if offset != delivered:
        differences.append("the input was left at %s, expected %d" % (offset, delivered))
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("binary")
    parser.add_argument("count", type=int, nargs="?", default=200)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    ran = failed = 0
    errors = {}
    while ran < args.count:
        data = typed_dialogue(rng)
        try:
            _, error, _ = predict(data)
        except Predicted:
            continue
        ran += 1
        errors[error] = errors.get(error, 0) + 1
        differences = check(args.binary, data)
        if differences:
            failed += 1
            print("DIFFERENCE on input %r:" % data)
            for line in differences:
                print("  " + line)
            if failed == 10:
                print("stopped after 10 dialogues that differ")
                break
    ended = ", ".join("%d %s" % (count, "ended" if key is None else "with %d in %s" % key)
                      for key, count in sorted(errors.items(), key=lambda e: e[0] or (0, "")))
    print("%d dialogues (%s), seed %d: %s" % (
        ran, ended, args.seed, "%d differ" % failed if failed else "no difference"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
