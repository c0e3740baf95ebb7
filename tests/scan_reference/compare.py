#!/usr/bin/env python3
"""Compares matris's input statements with reference.py on generated input.

    compare.py --driver SCAN_DRIVER [--statements N] [--seed S] [--keep FILE]

Generates seeded random cases until they run N statements (20000 by
default), each typed input (every separator, null values, slashes, quotes,
parentheses, repeat counts, signs, based values, NUL and Ctrl+Z, line ends
of every kind, blank runs, lines longer than a block, an input that ends
early or whose read fails) with a run of one- and two-item statements and
the variables' values before them, delivered as a file, a pipe in pieces or
a console, with a prompt before each statement or without. SCAN_DRIVER
(scan_driver.cc) runs them all in one process; for each, the statements
that ended, every variable, the error and its frame on standard error, the
status, standard output, the bytes of input delivered and what is left of
the input block must be what reference.py reads. With --keep, the first
differing cases are written to FILE, in the driver's format. Exits 0 when
nothing differs, 1 otherwise.
"""

import argparse
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

# The driver runs 100 000 statements in a few seconds; one that runs for
# ever is stopped here.
DRIVER_SECONDS = 300

# Values, one to a token.
DECIMALS = ("0", "7", "42", "-7", "+7", "007", "-0", "+0", "+", "-", "2147483647",
            "-2147483647", "-2147483648", "2147483648", "-2147483649", "-02147483648",
            "+2147483648", "02147483647", "214748364", "2147483650", "21474836470",
            "4294967295", "4294967296", "99999999999", "+-1", "-+1", "--1", "1-", "1+",
            "1.5", "1e3", "12abc", "x", "Z", ".", "5)", ")", "#")
BASED = ("#FF", "#ff", "16#ff", "16#FF", "36#zz", "36#ZZ", "2#101", "0#10", "00#10",
         "16#FFFFFFFF", "-16#10", "+16#10", "-16#80000000", "16#7FFFFFFF", "1#1", "37#1",
         "99#1", "16#1#2", "#1#", "16#G", "2#2", "16#100000000", "10#2147483648",
         "10#2147483647", "10#-1", "16#", "-#", "#", "1#", "37#", "2147483648#1",
         "8#37777777777", "8#40000000000", "2#" + "1" * 32, "2#1" + "0" * 32,
         "36#1z141z3", "36#1z141z4", "3#102002022201221111210", "3#102002022201221111211",
         "16#ff\x00", "16#1 ", "#\x00", "16#1\x1a")
CONTROLS = ("12\x1a34", "\x00", "5\x00x", "-\x00", "\x1a", "\x00\x00", "7\x1a",
            "-2147483648\x00", "2147483648\x00", "\x01", "\x7f", "\xff", "5\x0b",
            "\x1a9", "+\x1a")
QUOTED = ("''", '""', "'7'", '"7"', "'a''b'", "''''", '""""', "'\"'", '"\'"', "'x y'",
          "','", "'/'", "'*'", "'12345678'", "'", '"', "'abc", "'\n'", "'a\nb'",
          "'\r\n'", "''x", "'')", "'a'b")
PARENTHESISED = ("()", "( )", "(1,2)", "(5)", "(\n)", "( \n )", "(/", "(2*)", "(",
                 "(,)", "(5", "(x)", "((", "(')", "(1\n2)", "(2\n*)", "(\t)")
COUNTS = ("1", "2", "3", "5", "0", "", "-1", "+2", "16#2", "99999999999", "2147483648",
          "x", "-0", "1*3", "2*3", "4294967296", "#", "+", "(2", "1.5", "1#1")
SEPARATORS = (" ", "  ", "\t", ",", " , ", ", ", " ,", ",,", "/", " /", "\n", "\r\n",
              "\r", "\n\n", " \n", "\n  \n", "\t\r\n", ",\n", "\n,", "   \t ", ",\t",
              "\r\r\n", "\n\r", " ,  , ")
LINE_ENDS = ("\n", "\r\n", "\r")


def random_decimal(rng):
    digits = rng.randint(1, 11)
    text = str(rng.randint(0, 10 ** digits - 1)).zfill(rng.choice((1, digits)))
    return rng.choice(("", "", "-", "+")) + text


def random_based(rng):
    base = rng.choice((2, 8, 10, 16, 36, rng.randint(0, 40)))
    base_text = rng.choice((str(base), "", "0", "0" + str(base)))
    alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    digits = "".join(rng.choice(alphabet[:max(base, 2) + rng.randint(0, 1)])
                     for _ in range(rng.randint(0, 12)))
    return rng.choice(("", "", "-", "+")) + base_text + "#" + digits


def long_value(rng):
    kind = rng.randint(0, 3)
    length = rng.randint(100, 400)
    if kind == 0:
        return "0" * length + str(rng.randint(0, 99999))
    if kind == 1:
        return rng.choice(("", "-")) + "0" * length + "2147483648"
    if kind == 2:
        return "16#" + "0" * length + "ff"
    return "1" * length


# Values that a statement takes, so that a run goes on to the next statement.
GOOD = ("0", "7", "-7", "+7", "007", "2147483647", "-2147483648", "#FF", "16#ff", "36#zz",
        "2#101", "0#10", "16#FFFFFFFF", "-16#10", "+", "-", "12\x1a34", "\x00", "''", '""',
        "()", "( )", "(\n)", "2*5", "2*", "1*7", "3*-1", "-1*4", "2*''", "2*()", "1*3*4")


def repeated_value(rng):
    return rng.choice(COUNTS) + "*" + (value(rng) if rng.random() < 0.7 else "")


def small_decimal(rng):
    return str(rng.randint(-99999, 99999))


# How values are drawn: (weight, a table of values or a function that makes
# one). "" is a null value, between two separators.
GOOD_VALUES = ((50, small_decimal), (10, random_decimal), (30, GOOD), (10, ("",)))
ANY_VALUES = ((20, random_decimal), (20, DECIMALS), (10, BASED), (6, random_based),
              (6, CONTROLS), (7, QUOTED), (6, PARENTHESISED), (12, repeated_value),
              (3, long_value), (10, ("",)))


def draw(rng, kinds):
    kind = rng.choices([k for _, k in kinds], [w for w, _ in kinds])[0]
    return rng.choice(kind) if isinstance(kind, tuple) else kind(rng)


def good_value(rng):
    return draw(rng, GOOD_VALUES)


def value(rng):
    return good_value(rng) if rng.random() < 0.85 else draw(rng, ANY_VALUES)


def typed_line(rng):
    parts = [value(rng)]
    for _ in range(rng.choices((0, 1, 2, 3), (4, 4, 2, 1))[0]):
        parts.append(rng.choice(SEPARATORS))
        parts.append(value(rng))
    if rng.random() < 0.2:
        parts.append(rng.choice(SEPARATORS))
    return "".join(parts)


def typed_input(rng, statements):
    """Lines of typed values, about one to a statement, as a user or a
    script might send them."""
    line_end = rng.choices(LINE_ENDS, (5, 4, 1))[0] if rng.random() < 0.85 else None
    pieces = []
    if rng.random() < 0.15:  # blanks and empty lines first, to move the rest about the blocks
        pieces.append(rng.choice((" ", "\n", "\t", " \n")) * rng.randint(1, 300))
    for _ in range(max(1, statements + rng.randint(-1, 3))):
        if rng.random() < 0.1:
            pieces.append(rng.choice(("", " ", "\t \t")) + "\n")  # an empty or blank line
        pieces.append(typed_line(rng))
        pieces.append(rng.choice(LINE_ENDS) if line_end is None else "\n")
    text = "".join(pieces)
    if line_end is not None:
        text = text.replace("\r\n", "\n").replace("\n", line_end)
    if rng.random() < 0.2:
        text = text.rstrip("\r\n")  # a last line without its line end
    return shape_blocks(rng, text.encode("latin-1"))


def shape_blocks(rng, data):
    """Now and then puts a Ctrl+Z where it ends the input, or makes the
    input fill its last block exactly."""
    pick = rng.random()
    if pick < 0.04 and len(data) > 3:
        at = rng.choice([len(data) - 3] + list(range(129, len(data), 132)))
        data = data[:at] + b"\x1a" + data[at + 1:]
    elif pick < 0.08:
        size = reference.BLOCK * rng.randint(1, 3)
        data = (data + b" " * size)[:size - 1] + rng.choice((b"7", b"\n", b"\r", b" "))
    return data


def pieces_for(rng, data, delivery):
    if delivery == "file":
        return None
    if delivery == "pipe":
        pieces, left = [], len(data)
        while left:
            piece = min(left, rng.choice((1, 2, 3, 7, 48, 131, 132, 133, 200)))
            pieces.append(piece)
            left -= piece
        return pieces
    lines = data.split(b"\n")
    lengths = [len(line) + 1 for line in lines[:-1]]
    if lines[-1]:
        lengths.append(len(lines[-1]))
    return lengths


def console_line_ends(data):
    """A console delivers each line ending in CR LF."""
    out = bytearray()
    for k, line in enumerate(data.split(b"\n")):
        if k > 0:
            if not out.endswith(b"\r"):
                out += b"\r"
            out += b"\n"
        out += line
    return bytes(out)


class Case:
    def __init__(self, rng):
        self.delivery = rng.choices(("file", "pipe", "console"), (6, 2, 2))[0]
        self.fast = rng.random() < 0.75
        # Prompts before the statements: none, or "?" to standard output
        # redirected, or to a console (shared with a console's input).
        self.prompts = rng.choices((0, 1, 2), (6, 1, 1))[0]
        self.shape = [rng.choice((1, 2)) for _ in range(rng.randint(1, 6))]
        count = sum(self.shape)
        if rng.random() < 0.5:
            self.initial = [-1000 - k for k in range(count)]
        else:
            self.initial = [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(count)]
        data = typed_input(rng, len(self.shape))
        if self.delivery == "console":
            data = console_line_ends(data)
        self.data = data
        self.pieces = pieces_for(rng, data, self.delivery)
        if self.delivery != "file" and rng.random() < 0.1:
            # A read fails at the start of a line.
            at = rng.choice([0] + [k + 1 for k, c in enumerate(data) if c == reference.LF])
            self.pieces = (pieces_for(rng, data[:at], self.delivery) + [None] +
                           pieces_for(rng, data[at:], self.delivery))

    def header(self):
        pieces = ",".join("x" if p is None else str(p) for p in self.pieces) if self.pieces else "-"
        return "%s %d %d %s %s %d %s\n" % (
            self.delivery[0], self.fast, self.prompts, "".join(map(str, self.shape)),
            ",".join(map(str, self.initial)), len(self.data), pieces)

    def describe(self):
        prompts = ("", ", prompts to a file", ", prompts to a console")[self.prompts]
        return "%s%s%s, statements of %s items, variables %s, input %r%s" % (
            self.delivery, "" if self.fast else " (rules alone)", prompts,
            "+".join(map(str, self.shape)), self.initial, self.data,
            " in pieces %s" % self.pieces if self.pieces else "")


def expected(case):
    """What the reference reads: status, statements ended, variables, error,
    bytes delivered, the block's rest, standard output and standard error."""
    source = reference.Source(case.data, case.delivery, case.pieces)
    shared = case.delivery == "console" and case.prompts == 2
    reader = reference.Reader(source, case.delivery == "console", shared)
    output_pending = False  # the flag of a console output unit of its own
    values = list(case.initial)
    done, error, at = 0, 0, 0
    try:
        for items in case.shape:
            if case.prompts:
                if reader.pending or output_pending:
                    reader.written += b"\r\n"
                reader.written += b"?"
                if shared:
                    reader.pending = True
                else:
                    output_pending = True
            assigned = values[at:at + items]
            try:
                reference.run_statement(reader, items, assigned)
            finally:
                values[at:at + items] = assigned
            at += items
            done += 1
    except reference.InputError as raised:
        error = raised.number
    if reader.pending or output_pending:  # the close-down ends the line
        reader.written += b"\r\n"
    # The block's rest means nothing once an error has ended the run.
    rest = reader.rest() if error == 0 else None
    return {"status": 1 if error else 0, "done": done, "values": values, "error": error,
            "delivered": source.at, "rest": rest, "stdout": bytes(reader.written),
            "stderr": "the frame" if error else "nothing"}


def frame(error, stderr, texts):
    """What standard error holds: nothing, the frame of `error` in the READ
    context (whose text must be the one that error has had before), or what
    is wrong with it."""
    if not stderr:
        return "nothing"
    head = b"\r\nrun-time error F%d: READ(CON)\r\n- " % error
    text = stderr[len(head):-2]
    if not (error and stderr.startswith(head) and stderr.endswith(b"\r\n") and text and
            b"\r\n" not in text):
        return "not the frame of error %d: %r" % (error, stderr)
    if texts.setdefault(error, text) != text:
        return "another text for error %d: %r" % (error, text)
    return "the frame"


def actual(line, texts):
    status, done, values, error, delivered, rest, out, err = line.split()
    error = int(error)
    return {"status": int(status), "done": int(done),
            "values": [int(v) for v in values.split(",")], "error": error,
            "delivered": int(delivered), "rest": int(rest) if error == 0 else None,
            "stdout": b"" if out == "-" else bytes.fromhex(out),
            "stderr": frame(error, b"" if err == "-" else bytes.fromhex(err), texts)}


def compare(driver, statements, seed, keep):
    rng = random.Random(seed)
    started = time.monotonic()
    cases, wants, ran, errors = [], [], 0, {}
    while ran < statements:
        case = Case(rng)
        want = expected(case)
        cases.append(case)
        wants.append(want)
        ran += want["done"] + (1 if want["error"] else 0)
        errors[want["error"]] = errors.get(want["error"], 0) + 1
    feed = b"".join(case.header().encode() + case.data for case in cases)
    try:
        run = subprocess.run([driver], input=feed, stdout=subprocess.PIPE, check=True,
                             timeout=DRIVER_SECONDS)
    except subprocess.TimeoutExpired:
        print("the driver did not answer within %d s: a case never ends" % DRIVER_SECONDS)
        return 1
    lines = run.stdout.decode().splitlines()
    if len(lines) != len(cases):
        print("the driver answered %d cases of %d" % (len(lines), len(cases)))
        return 1
    texts, differences = {}, []
    for case, want, line in zip(cases, wants, lines):
        got = actual(line, texts)
        if got != want:
            differences.append((case, want, got))
    seconds = time.monotonic() - started
    for case, want, got in differences[:10]:
        print("DIFFERENCE: %s" % case.describe())
        for key in sorted(set(want) | set(got)):
            if want.get(key) != got.get(key):
                print("  %s: expected %s, got %s" % (key, want.get(key), got.get(key)))
    if keep and differences:
        with open(keep, "wb") as out:
            for case, _, _ in differences[:100]:
                out.write(case.header().encode() + case.data)
    ended = ", ".join("%d %s" % (count, "ended" if number == 0 else "with %d" % number)
                      for number, count in sorted(errors.items()))
    print("%d statements run in %d cases (%s), seed %d, %.1f s: %s" % (
        ran, len(cases), ended, seed, seconds,
        "%d differ" % len(differences) if differences else "no difference"))
    return 1 if differences else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--statements", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep")
    args = parser.parse_args()
    return compare(args.driver, args.statements, args.seed, args.keep)


if __name__ == "__main__":
    sys.exit(main())
