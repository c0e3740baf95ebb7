#!/usr/bin/env python3
"""Runs two builds of matris on the same random dialogues and compares them.

    differential.py [--seed S] [--jobs J] [--keep DIR] [--step] [--pipe] OLD NEW [N]

Generates N dialogues (200 by default; seeded, so a run repeats), each an input
of dimensions, elements and a pause reply written in every form the scanner
knows: separators, blank lines, LF or CR LF, null values, slashes, repeat
counts, signs, leading zeros, based numbers, quotes and parentheses, values
that overflow or hold a bad character, lines longer than a block, and inputs
that end early. Each input runs on both programs from a file, and from a pipe
fed in pieces of random sizes (for the pipe the input ends in LF and holds no
Ctrl+Z, whose meaning depends on where a read ends). Standard output goes to a
file in one half of the runs and to a pipe in the other. Standard output,
standard error and the status must be byte for byte the same on both sides,
and so must what a run from a file leaves unread of it, however it ended
(unless a write failed: the rules alone gather nothing, so that a failed
write stops them at another statement).

With --step, the dialogues are made to break the step that takes a run of
element lines at once: matrices of thousands of elements whose lines are
each one plain value (the 32-bit limits among them, signs and leading
zeros), with a line of another shape, an error, a Ctrl+Z or the end of the
input at any place of a run, of a piece of it and of a 132-byte block, and
mismatched dimensions retried before the run. From a file, the closing
pause's command then shows what is left of standard input, so that where
the program stopped reading is compared too, and now and then standard
output may take only so many bytes (the file-size limit, its signal
ignored), so that a write fails inside the run.

With --pipe, each input also runs from a pipe fed one piece of a random size
at a time, each written once the pipe is empty, so that every read ends where
it ends on the other side too, whenever it happens: the input as it is, Ctrl+Z
and all, and now and then standard output taking only so many bytes. The
closing pause's command then reads on from the pipe, and what a later reader
of the pipe finds after the run (as after `(matris; cat)`) is compared too,
however the run ended, failed writes among them.

The closing pause runs tests/e2e/interpreters/record_args.sh, which shows the
command it was given. With --keep, each differing input is saved to DIR. With
--numbers-only, standard error is compared by the number and context of each
error frame, not by the message texts, for builds whose texts differ.
Exits 0 when nothing differs, 1 otherwise.
"""

import argparse
import array
import collections
import concurrent.futures
import fcntl
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INTERPRETER = os.path.join(HERE, "e2e", "interpreters", "record_args.sh")
# A run takes milliseconds: one that takes this long has hung (a deadlock, a
# read that never ends), and the check stops at once.
RUN_SECONDS = 60
# The dialogues write a few kilobytes; a build that runs away is stopped here.
OUTPUT_LIMIT = 64 * 1024 * 1024

SEPARATORS = (" ", ",", "\t", " , ", "  ", ", ")
WORDS = ("x", "1.5", "12abc", "+-1", "1e3", "'7'", "''", "(1,2)", "()", "2*3*4", "0*5",
         "*5", "16#1#2", "37#1", "1#1", "16#G", "2#2", "2147483648", "-2147483649",
         "-02147483648", "16#100000000", "10#2147483648", "\"a\"", "'a''b'", "12\x1a34")
REPLIES = ("", "x", "  ", "x \t", " x", "echo merhaba", "ls -l \t", "a\tb")


def integer(rng):
    """A value and one of the ways to write it."""
    kind = rng.random()
    if kind < 0.5:
        value = rng.randint(-9, 99)
    elif kind < 0.8:
        value = rng.randint(-2**31, 2**31 - 1)
    else:
        value = rng.choice((0, 1, -1, 2**31 - 1, -2**31, 214748364, -214748364))
    style = rng.random()
    if style < 0.6 or value == -2**31:
        return value, str(value)
    if style < 0.7:
        return value, ("+" if value >= 0 else "-") + "0" * rng.randint(1, 300) + str(abs(value))
    if style < 0.8 and value >= 0:
        base = rng.choice((2, 8, 16, 36))
        digits, rest = "", value
        while True:
            digits = "0123456789abcdefghijklmnopqrstuvwxyz"[rest % base] + digits
            rest //= base
            if rest == 0:
                break
        prefix = rng.choice((f"{base}#", "#" if base == 16 else f"{base}#", "0#" if base == 16 else f"{base}#"))
        return value, prefix + (digits.upper() if rng.random() < 0.5 else digits)
    if style < 0.9:
        return value, f"{rng.randint(1, 3)}*{value}"
    return value, str(value)


def reply_value(rng):
    """The text of one reply value: mostly an integer, now and then an odd form."""
    r = rng.random()
    if r < 0.03:
        return rng.choice(WORDS)
    if r < 0.06:
        return ""  # a null value, between separators
    if r < 0.08:
        return str(rng.randint(0, 5)) + "/"
    return integer(rng)[1]


def dimension(rng, count):
    """The text of a dimension: the count, or now and then an odd form of a
    small count or a value that is refused; never a large count, whose
    matrices would be empty but whose rows would be written by the billion."""
    r = rng.random()
    if r < 0.03:
        return rng.choice(WORDS)
    if r < 0.05:
        return ""
    if r < 0.08 and count >= 0:
        return rng.choice((f"+0{count}", f"#{count:x}", f"2#{count:b}", f"{count}/"))
    return str(count)


def line_of(rng, values):
    text = rng.choice(SEPARATORS).join(values)
    if rng.random() < 0.1:
        text = " " * rng.randint(1, 200) + text
    if rng.random() < 0.1:
        text += " " * rng.randint(1, 200)
    if rng.random() < 0.05:
        text += " " + integer(rng)[1]  # a value beyond those wanted
    return text


def dialogue(rng):
    """One generated input, as bytes."""
    lines = []

    def add(values):
        if rng.random() < 0.05:
            lines.append(rng.choice(("", "   ", "\t")))
        if len(values) == 2 and rng.random() < 0.1:
            lines.append(values[0])
            lines.append(values[1])
        else:
            lines.append(line_of(rng, values))

    wide = rng.random() < 0.2
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        rows_a, cols_a = rng.randint(-1, 4), rng.randint(0, 14 if wide else 4)
        rows_b, cols_b = rng.randint(0, 4), rng.randint(-1, 14 if wide else 4)
        if rng.random() < 0.7:
            rows_b = cols_a
        add([dimension(rng, rows_a), dimension(rng, cols_a)])
        add([dimension(rng, rows_b), dimension(rng, cols_b)])
        if cols_a == rows_b:
            break
    else:
        rows_a, cols_a, rows_b, cols_b = 1, 2, 2, 1
        add(["1", "2"])
        add(["2", "1"])
    for _ in range(max(rows_a, 0) * max(cols_a, 0) + max(rows_b, 0) * max(cols_b, 0)):
        if rng.random() < 0.1:
            add([reply_value(rng), reply_value(rng)])
        else:
            add([reply_value(rng)])
    lines.append(rng.choice(REPLIES))
    end = "\r\n" if rng.random() < 0.3 else "\n"
    data = "".join(line + end for line in lines).encode("latin-1")
    if rng.random() < 0.15:
        data = data[:rng.randint(0, len(data))]
    return data


# Lines that end a run of plain lines, each for its own reason: blanks, a CR,
# separators, null values, repeat counts, slashes, quotes, parentheses, based
# numbers, NUL, Ctrl+Z, values out of range or past ten digits, bad
# characters, an empty line.
STEP_BREAKERS = ("", " ", "\t", " 5", "5 ", "5\r", "5,6", "5,", ",", "2*5", "*5", "5/", "/",
                 "'5'", "(5)", "12abc", "x", "1.5", "0*5", "2*3*4", "+", "-", "16#ff", "#7f",
                 "2147483648", "-2147483649", "+2147483648", "-02147483648", "00000000001",
                 "5\x00", "\x00", "12\x1a34", "\x1a", "5 6", "-0", "+0000000000")
# Rows, columns of the first matrix and columns of the second: runs too short
# for threads, runs of one piece and of several (a piece is 2048 to 16384
# lines), one long row, one long column; result rows in several pieces, and
# rows longer than a piece.
STEP_SHAPES = ((2, 3, 2), (1, 1, 1), (64, 64, 64), (70, 70, 3), (130, 130, 2), (2, 130, 130),
               (1, 16385, 1), (16385, 1, 1), (181, 91, 4), (91, 181, 91), (128, 129, 1),
               (181, 40, 600), (3, 2, 30000))


def plain_value(rng):
    """One plain value as a run takes it: a sign or none and up to ten digits."""
    r = rng.random()
    if r < 0.3:
        value = rng.randint(-999, 9999)
    elif r < 0.7:
        value = rng.randint(-2**31, 2**31 - 1)
    else:
        value = rng.choice((0, 1, -1, 2**31 - 1, -2**31, -2**31 + 1, 2**31 - 2, 214748364,
                            -214748364, 999999999, 1000000000, 1999999999))
    style = rng.random()
    if style < 0.8 or value == -2**31:
        return str(value)
    digits = str(abs(value))
    sign = "-" if value < 0 else rng.choice(("", "+"))
    return sign + "0" * rng.randint(0, 10 - len(digits)) + digits


def step_dialogue(rng):
    """One generated input made to break the run step somewhere, as bytes."""
    rows_a, cols_a, cols_b = rng.choice(STEP_SHAPES)
    lines = []
    for _ in range(rng.choice((0, 0, 0, 1, 2))):  # retried before the run
        lines += [f"{rows_a} {cols_a}", f"{cols_a + rng.randint(1, 3)} {cols_b}"]
    pad = " " * rng.randint(0, 131)  # moves every line against the blocks
    if rng.random() < 0.3:
        lines += [str(rows_a), str(cols_a), str(cols_a), str(cols_b)]
    else:
        lines += [pad + f"{rows_a} {cols_a}", f"{cols_a} {cols_b}"]
    count = rows_a * cols_a + cols_a * cols_b
    values = [plain_value(rng) for _ in range(count)]
    places = (0, 1, count - 1, 2047, 2048, 4095, 4096, 16383, 16384, 16385, rows_a * cols_a,
              rows_a * cols_a - 1, rows_a * cols_a + 16384)
    for _ in range(rng.choice((0, 1, 1, 1, 2, 3))):
        k = rng.choice(places) if rng.random() < 0.3 else rng.randrange(count)
        k = max(0, min(k, count - 1))
        breaker = rng.choice(STEP_BREAKERS)
        if rng.random() < 0.3:
            values.insert(k, breaker)  # a line more: the values after it move on
        else:
            values[k] = breaker
    lines += values
    lines.append(rng.choice(REPLIES))
    end = "\r\n" if rng.random() < 0.05 else "\n"
    data = bytearray("".join(line + end for line in lines).encode("latin-1"))
    if rng.random() < 0.2:
        # A Ctrl+Z anywhere, or where a block's third-last byte is.
        at = rng.randrange(len(data))
        if rng.random() < 0.5:
            at = min(len(data) - 1, at // 132 * 132 + 129)
        data[at] = 0x1A
    if rng.random() < 0.15:
        data = data[:rng.randint(len(data) // 4, len(data))]  # the input ends inside the run
    return bytes(data)


def pieces(rng, data):
    cuts = []
    at = 0
    while at < len(data):
        size = rng.choice((1, 2, 7, 64, 131, 132, 133, 500, rng.randint(1, 300)))
        cuts.append(data[at:at + size])
        at += size
    return cuts


# The most a piece fed piece by piece holds: a write that fits the empty pipe
# goes in whole, before a read can see any of it.
LARGEST_DRAINED_PIECE = 65536


def drained_pieces(rng, data):
    """Pieces for a pipe fed piece by piece: small ones, large ones that let a
    step take many blocks at once, or both."""
    kind = rng.random()
    if kind < 0.3:
        return pieces(rng, data)
    cuts = []
    at = 0
    while at < len(data):
        if kind < 0.7 or rng.random() < 0.5:
            size = rng.choice((4096, 16384, LARGEST_DRAINED_PIECE,
                               rng.randint(1, LARGEST_DRAINED_PIECE)))
        else:
            size = rng.choice((1, 2, 131, 132, 133, rng.randint(1, 300)))
        cuts.append(data[at:at + size])
        at += size
    return cuts


# Stands in for the interpreter in --step runs from a file: its arguments,
# then what is left of standard input, where the program stopped reading.
REST_INTERPRETER = """#!/bin/sh
printf 'interpreter %s\\r\\n' "${0##*/}"
for argument in "$@"; do printf 'argument [%s]\\r\\n' "$argument"; done
printf 'rest of the input:\\r\\n'
cat
"""


class RunHung(Exception):
    """A run that did not end within RUN_SECONDS; it was killed."""


def output_limit(limit):
    """What runs in the child before the program: the file-size limit, and
    when it is a small one, its signal ignored, so that a write fails."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        if limit < OUTPUT_LIMIT:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return set_limit


def finish(child, out_to_pipe):
    """What a child writes to a pipe, if it writes to one, its status once it
    has ended, and whether it hung; a child that runs away or hangs is
    stopped."""
    # Read on a thread of its own, so that a run that hangs with the pipe
    # open is stopped by the wait's limit below.
    piped = []

    def collect():
        piped.append(child.stdout.read(OUTPUT_LIMIT))
        if len(piped[0]) == OUTPUT_LIMIT:
            child.kill()

    reader = threading.Thread(target=collect) if out_to_pipe else None
    if reader:
        reader.start()
    hung = False
    try:
        status = child.wait(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        hung = True
        child.kill()
        status = child.wait()
    if reader:
        reader.join()
    return (piped[0] if piped else b""), status, hung


def run(program, data, from_pipe, out_to_pipe, cut_seed, workdir, interpreter=INTERPRETER,
        limit=OUTPUT_LIMIT):
    """One run: (stdout, stderr, status, what it left unread of a file). Raises
    RunHung when it does not end within RUN_SECONDS."""
    env = dict(os.environ, COMSPEC=interpreter)
    limit_output = output_limit(limit)
    err_path = os.path.join(workdir, "err")
    out_path = os.path.join(workdir, "out")
    with open(err_path, "wb") as err, open(out_path, "wb") as out_file:
        stdout = subprocess.PIPE if out_to_pipe else out_file
        if from_pipe:
            child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=stdout, stderr=err,
                                     env=env, cwd=workdir, preexec_fn=limit_output)
            rng = random.Random(cut_seed)

            def feed():
                try:
                    for piece in pieces(rng, data):
                        child.stdin.write(piece)
                        child.stdin.flush()
                        if rng.random() < 0.05:
                            time.sleep(0.001)
                except BrokenPipeError:
                    pass
                finally:
                    try:
                        child.stdin.close()
                    except BrokenPipeError:
                        pass

            writer = threading.Thread(target=feed)
            writer.start()
        else:
            in_path = os.path.join(workdir, "in")
            with open(in_path, "wb") as f:
                f.write(data)
            # Kept open: it shares its offset with the child's standard input.
            stdin = open(in_path, "rb")
            child = subprocess.Popen([program], stdin=stdin, stdout=stdout, stderr=err,
                                     env=env, cwd=workdir, preexec_fn=limit_output)
            writer = None
        piped, status, hung = finish(child, out_to_pipe)
        if writer:
            writer.join()
            unread = b""
        else:
            # What the next reader of the file gets, as after `(matris; cat) < file`,
            # whether the run ended well or not.
            unread = stdin.read()
            stdin.close()
    if hung:
        raise RunHung(f"{os.path.basename(program)} did not end within {RUN_SECONDS} s")
    with open(out_path, "rb") as f:
        written = piped + f.read()
    with open(err_path, "rb") as f:
        return written, f.read(), status, unread


def unread_bytes(fd):
    """How many bytes the pipe at `fd` (either end) holds."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def run_drained(program, data, out_to_pipe, cut_seed, workdir, interpreter, limit):
    """One run from a pipe fed piece by piece, each piece written once the
    pipe is empty (a piece fits the pipe's atomic write): (stdout, stderr,
    status, what a later reader of the pipe finds)."""
    env = dict(os.environ, COMSPEC=interpreter)
    out_path = os.path.join(workdir, "out")
    err_path = os.path.join(workdir, "err")
    read_end, write_end = os.pipe()
    with open(err_path, "wb") as err, open(out_path, "wb") as out_file:
        stdout = subprocess.PIPE if out_to_pipe else out_file
        child = subprocess.Popen([program], stdin=read_end, stdout=stdout, stderr=err, env=env,
                                 cwd=workdir, preexec_fn=output_limit(limit))
        cuts = drained_pieces(random.Random(cut_seed), data)
        fed = [0]

        def feed():
            try:
                for piece in cuts:
                    if child.poll() is not None:
                        break
                    os.write(write_end, piece)
                    fed[0] += len(piece)
                    deadline = time.monotonic() + RUN_SECONDS
                    while (unread_bytes(write_end) and child.poll() is None
                           and time.monotonic() < deadline):
                        time.sleep(0.0001)
            except BrokenPipeError:
                pass
            finally:
                os.close(write_end)  # the end of the input, for the pause's command

        writer = threading.Thread(target=feed)
        writer.start()
        piped, status, hung = finish(child, out_to_pipe)
        writer.join()
        # What the pipe holds, then what was never written to it.
        left = b""
        while True:
            part = os.read(read_end, 65536)
            if not part:
                break
            left += part
        left += data[fed[0]:]
        os.close(read_end)
    if hung:
        raise RunHung(f"{os.path.basename(program)} did not end within {RUN_SECONDS} s")
    with open(out_path, "rb") as f:
        written = piped + f.read()
    with open(err_path, "rb") as f:
        return written, f.read(), status, left


def for_pipe(data):
    """The input as a pipe may carry it alike on both sides: no Ctrl+Z, ends in LF."""
    data = data.replace(b"\x1a", b"")
    return data if data.endswith(b"\n") else data + b"\n"


def for_file(data):
    # A file whose last line fills its block whole was read differently by
    # builds before the last line was always completed; keep clear of it.
    if data and len(data) % 132 == 0 and not data.endswith(b"\n"):
        data += b"\n"
    return data


FRAME_HEAD = re.compile(rb"run-time error F\d+(?:: \w+\(CON\)|\r\n)")


def differing_parts(name, data, a, b, numbers_only):
    """The parts in which two runs' outcomes differ, each as a difference to report."""
    if numbers_only:
        a = (a[0], FRAME_HEAD.findall(a[1])) + a[2:]
        b = (b[0], FRAME_HEAD.findall(b[1])) + b[2:]
    return [(name, part, data, x, y)
            for part, x, y in zip(("stdout", "stderr", "status", "unread input"), a, b) if x != y]


def compare(old, new, seed, index, numbers_only=False, step=False, drained=False):
    rng = random.Random(f"{seed}:{index}")
    data = step_dialogue(rng) if step else dialogue(rng)
    out_to_pipe = index % 2 == 1
    differences = []
    endings = []

    with tempfile.TemporaryDirectory() as workdir:
        limit = OUTPUT_LIMIT
        # Written before any run: a child started by another thread while the
        # file is open for writing would make running it fail for a moment.
        shows_rest = os.path.join(workdir, "rest.sh")
        with open(shows_rest, "w", encoding="ascii") as f:
            f.write(REST_INTERPRETER)
        os.chmod(shows_rest, 0o755)
        rest = shows_rest if step else INTERPRETER
        if step:
            if not out_to_pipe and rng.random() < 0.15:
                limit = rng.randint(1, 4 * 1024 * 1024)
        for name, from_pipe, delivered in (("file", False, for_file(data)),
                                           ("pipe", True, for_pipe(data))):
            cut_seed = rng.random()
            # From a pipe, what is left depends on how the reads met the pieces.
            interpreter = INTERPRETER if from_pipe else rest
            try:
                a = run(old, delivered, from_pipe, out_to_pipe, cut_seed, workdir, interpreter,
                        limit)
                b = run(new, delivered, from_pipe, out_to_pipe, cut_seed, workdir, interpreter,
                        limit)
            except RunHung as hung:
                raise RunHung(f"dialogue {index} from a {name}: {hung}") from None
            endings.append(ending(b))
            differences += differing_parts(name, delivered, a, b, numbers_only)
        if drained:
            cut_seed = rng.random()
            if not out_to_pipe and rng.random() < 0.15:
                limit = rng.randint(1, max(1, 4 * len(data)))
            try:
                a = run_drained(old, data, out_to_pipe, cut_seed, workdir, shows_rest, limit)
                b = run_drained(new, data, out_to_pipe, cut_seed, workdir, shows_rest, limit)
            except RunHung as hung:
                raise RunHung(f"dialogue {index} from a pipe fed piece by piece: {hung}") from None
            endings.append(ending(b))
            differences += differing_parts("pipe fed piece by piece", data, a, b, numbers_only)
    return index, differences, endings


def ending(outcome):
    """How a run ended, for the summary: its status and the number it showed."""
    number = re.search(rb"run-time error F(\d+)", outcome[1])
    return f"{outcome[2]}" + (f" ({number.group(1).decode()})" if number else "")


def first_difference(x, y):
    if isinstance(x, (int, list)):
        return f"{x} against {y}"
    at = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
    return f"at byte {at}: {x[at:at + 40]!r} against {y[at:at + 40]!r}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("count", nargs="?", type=int, default=200)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="a directory for the inputs that differ")
    parser.add_argument("--numbers-only", action="store_true",
                        help="compare error frames by number and context, not text")
    parser.add_argument("--step", action="store_true",
                        help="dialogues made to break the step that takes a run of lines")
    parser.add_argument("--pipe", action="store_true",
                        help="also from a pipe fed piece by piece, what is left of it compared")
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    differing = 0
    endings = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(compare, old, new, args.seed, i, args.numbers_only, args.step,
                            args.pipe) for i in range(args.count)]
        for job in concurrent.futures.as_completed(jobs):
            try:
                index, differences, ends = job.result()
            except RunHung as hung:
                pool.shutdown(cancel_futures=True)
                print(f"{hung}: a deadlock? stopped", file=sys.stderr)
                return 1
            endings.update(ends)
            if not differences:
                continue
            differing += 1
            for name, part, data, x, y in differences:
                print(f"dialogue {index} from a {name}: {part} differs "
                      f"{first_difference(x, y)}")
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    with open(os.path.join(args.keep, f"{index}-{name}.in"), "wb") as f:
                        f.write(data)
    print("endings:", ", ".join(f"{k}: {v}" for k, v in sorted(endings.items())))
    sides = "a file and two pipes" if args.pipe else "a file and a pipe"
    print(f"{args.count} dialogues, each from {sides}: "
          f"{'no difference' if differing == 0 else f'{differing} differ'}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
