#!/usr/bin/env python3
r"""Runs matris once as a transcript says and compares every byte it writes.

usage: run_transcript.py [--emulator CMD] [--build linux|windows] [--timeout SECONDS]
                         [--skip-limits] [--record] MATRIS TRANSCRIPT

A transcript (see README.md beside this file) is a comment, directives and four
sections. Directives: mode (file, pipe or pty), builds (all, linux or windows), env NAME=value
and unset NAME (COMSPEC is unset unless set here), cwd, stdin (/dev/null, empty-file,
directory, closed), stdout (/dev/full, closed, reader-gone, read-only), limit
address-space=SIZE or file-size=SIZE, non-blocking: stdin (pipe mode).
{dir} is the transcript's folder and {tmp} a fresh empty folder, also the default cwd.
Sections: --- stdin, --- stdout, --- stderr, --- status (a number or a signal name);
on a pty also --- unread, when given: what the terminal still holds for its next
reader once the run has ended, in the form of stdin.

Bytes: a line of a section is its bytes and a line end, LF in stdin (what Enter gives
on Linux), CR LF in stdout and stderr (the program's own). Escapes: \r \n \t \\ \xHH,
and \c at the end of a line for no line end. Trailing blanks count (write them \x20).
The stdin line "@pause 200ms" sends what came before and waits (pipe and pty modes).

On a pty the runner types one stdin line at a time, once the output has been quiet
for a moment; the terminal neither echoes nor post-processes, so stdout is exactly
what the program wrote.

With --record the runner compares nothing: it runs the program as the transcript's
comment, directives and stdin say, and writes what came out as the stdout, stderr
(unread on a pty) and status sections of the file in place of any it had, for the
contributor to read and check before committing it. The other sections may be missing.

Exits 0 when all matches (or a recording is written), 1 on a difference or a run that does not end in time
(20 s unless --timeout says), 2 for a broken transcript, 77 when it does not apply
to the build: with --build windows a pty or builds: linux, with --build linux
builds: windows; with --skip-limits (a
sanitizer build, which cannot start under an address-space limit) a limit.
"""

import argparse
import difflib
import fcntl
import os
import re
import resource
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time

RUN_SECONDS = 20
QUIET_SECONDS = 0.05
SKIP = 77

CHOICES = {
    "mode": ("file", "pipe", "pty"),
    "builds": ("all", "linux", "windows"),
    "stdin": ("/dev/null", "empty-file", "directory", "closed"),
    "non-blocking": ("stdin",),
    "stdout": ("/dev/full", "closed", "reader-gone", "read-only"),
}
SECTIONS = ("stdin", "stdout", "stderr", "unread", "status")
ESCAPES = {ord("r"): b"\r", ord("n"): b"\n", ord("t"): b"\t", ord("\\"): b"\\"}
SHOWN = {ord("\t"): "\\t", ord("\n"): "\\n", ord("\r"): "\\r", ord("\\"): "\\\\"}
PAUSE = re.compile(rb"@pause (\d+)ms")
SIZE = re.compile(r"(\d+)([KMG]?)")


class BrokenTranscript(Exception):
    pass


class Transcript:
    def __init__(self):
        self.mode, self.builds, self.cwd = "file", "all", "{tmp}"
        self.env = []  # (name, value); a value of None unsets the name
        self.args = []  # the program's arguments
        self.stdin_source = self.stdout_sink = self.address_space = self.file_size = None
        self.non_blocking_stdin = False
        self.sections = {}
        self.unread = None  # not looked at unless the transcript has the section


def decode(line, line_end):
    out, i = bytearray(), 0
    while i < len(line):
        if line[i] != ord("\\"):
            out.append(line[i])
            i += 1
            continue
        code = line[i + 1] if i + 1 < len(line) else None
        if code in ESCAPES:
            out += ESCAPES[code]
            i += 2
        elif code == ord("x") and re.fullmatch(rb"[0-9A-Fa-f]{2}", line[i + 2:i + 4]):
            out.append(int(line[i + 2:i + 4], 16))
            i += 4
        elif code == ord("c") and i + 2 == len(line):
            return bytes(out)
        else:
            raise BrokenTranscript(f"unknown escape in {line!r}")
    return bytes(out) + line_end


def set_directive(t, key, value):
    if key in CHOICES and value not in CHOICES[key]:
        raise BrokenTranscript(f"{key}: {value} is not one of {', '.join(CHOICES[key])}")
    if key in ("mode", "builds", "cwd"):
        setattr(t, key, value)
    elif key == "stdin":
        t.stdin_source = value
    elif key == "stdout":
        t.stdout_sink = value
    elif key == "non-blocking":
        t.non_blocking_stdin = True
    elif key == "env" and "=" in value:
        t.env.append(tuple(value.split("=", 1)))
    elif key == "args":
        t.args = shlex.split(value)
    elif key == "unset":
        t.env.append((value, None))
    elif key == "limit" and "=" in value and SIZE.fullmatch(value.split("=", 1)[1]):
        kind, size = value.split("=", 1)
        number, unit = SIZE.fullmatch(size).groups()
        number = int(number) << {"": 0, "K": 10, "M": 20, "G": 30}[unit]
        if kind == "address-space":
            t.address_space = number
        elif kind == "file-size":
            t.file_size = number
        else:
            raise BrokenTranscript(f"unknown limit {kind}")
    else:
        raise BrokenTranscript(f"cannot read the directive {key}: {value}")


def parse(path, recording=False):
    raw = open(path, "rb").read()
    if b"\r" in raw:
        raise BrokenTranscript("the file holds a raw CR; write \\r")
    lines = raw.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    t, current = Transcript(), None
    for line in lines:
        if line.startswith(b"--- "):
            current = line[4:].decode()
            if current not in SECTIONS or current in t.sections:
                raise BrokenTranscript(f"unknown or repeated section {current}")
            t.sections[current] = []
        elif current is not None:
            t.sections[current].append(line)
        elif line.strip() and not line.startswith(b"#"):
            key, _, value = line.decode().partition(":")
            set_directive(t, key.strip(), value.strip())
    if recording:  # what is to be recorded need not be there yet
        t.sections.setdefault("stdout", [])
        t.sections.setdefault("stderr", [])
        t.sections.setdefault("status", [b"0"])
    check(t)
    return t


def encode(data, line_end):
    """The lines of a section that decode to `data`: the inverse of decode."""
    pieces = data.split(line_end)
    last = pieces.pop()  # what follows the last line end: b"" when data ends in one
    lines = [escape_line(piece) for piece in pieces]
    if last:
        lines.append(escape_line(last) + "\\c")
    return lines


def escape_line(data):
    text = escape(data)
    # Trailing blanks are written \x20, so that they show and survive editors.
    stripped = text.rstrip(" ")
    return stripped + "\\x20" * (len(text) - len(stripped))


def record(path, t, stdout, stderr, status, unread):
    """Rewrites the transcript with what the run wrote as its expected sections."""
    kept = []
    text = open(path, "rb").read().decode()
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        if line.startswith("--- ") and line[4:] in ("stdout", "stderr", "unread", "status"):
            break
        kept.append(line)
    out = kept + ["--- stdout"] + encode(stdout, b"\r\n") + ["--- stderr"] + encode(stderr, b"\r\n")
    if t.mode == "pty" and (t.unread is not None or unread):
        out += ["--- unread"] + encode(unread, b"\n")
    out += ["--- status", status]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def check(t):
    wanted = {"stdout", "stderr", "status"} | ({"stdin"} if t.stdin_source is None else set())
    if set(t.sections) - {"unread"} != wanted:
        raise BrokenTranscript(f"the sections must be {', '.join(sorted(wanted))}")
    if t.non_blocking_stdin and (t.mode != "pipe" or t.stdin_source):
        raise BrokenTranscript("non-blocking: stdin needs mode pipe and a stdin section")
    if "unread" in t.sections and t.mode != "pty":
        raise BrokenTranscript("only a pty keeps unread input: unread needs mode pty")
    if t.mode == "pty" and (t.stdin_source or t.stdout_sink):
        raise BrokenTranscript("a pty is both stdin and stdout: no stdin or stdout directive")
    status = [line.strip() for line in t.sections["status"] if line.strip()]
    if len(status) != 1:
        raise BrokenTranscript("the status section holds one status")
    t.status = status[0].decode()
    t.stdout = b"".join(decode(line, b"\r\n") for line in t.sections["stdout"])
    t.stderr = b"".join(decode(line, b"\r\n") for line in t.sections["stderr"])
    t.stdin = stdin_steps(t.sections.get("stdin", []), t.mode)
    if "unread" in t.sections:
        t.unread = b"".join(decode(line, b"\n") for line in t.sections["unread"])


def stdin_steps(lines, mode):
    """What to send: byte strings and pauses (seconds), in order."""
    steps = []
    for line in lines:
        pause = PAUSE.fullmatch(line)
        if line.startswith(b"@") and not pause:
            raise BrokenTranscript(f"{line!r}: only @pause Nms starts with @")
        if pause and mode == "file":
            raise BrokenTranscript("@pause needs mode pipe or pty")
        if pause:
            steps.append(int(pause.group(1)) / 1000)
        elif mode != "pty" and steps and isinstance(steps[-1], bytes):
            steps[-1] += decode(line, b"\n")
        else:
            steps.append(decode(line, b"\n"))  # a pty is typed one line at a time
    if mode == "file":
        return [b"".join(steps)]
    return steps


class Child:
    """The standard streams of one run, and the ends that the runner keeps."""

    def __init__(self, t, io):
        self.feed = self.stdout_reader = self.stdout_file = self.terminal = None
        self.stdin = self.stdout = None
        self.close_in_child = []
        err_r, self.stderr = os.pipe()
        self.readers = [err_r]
        self.stderr_reader = err_r
        if t.mode == "pty":
            self.open_terminal()
        else:
            self.open_stdin(t, io)
            self.open_stdout(t, io)

    def open_terminal(self):
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        attrs[3] &= ~(termios.ECHO | termios.ECHONL)  # ICANON stays: one line per read
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.stdin = self.stdout = slave
        self.feed = self.stdout_reader = master
        # The runner's own end of the terminal: the next reader after the run.
        # While it is open the master never reads as closed, so the run's end
        # is the child's exit.
        self.terminal = os.dup(slave)
        self.readers.append(master)

    def open_stdin(self, t, io):
        source = t.stdin_source
        if source == "/dev/null" or source == "closed":
            self.stdin = os.open(os.devnull, os.O_RDONLY)
            if source == "closed":
                self.close_in_child.append(0)
        elif source == "directory":
            self.stdin = os.open(io, os.O_RDONLY | os.O_DIRECTORY)
        elif source == "empty-file" or t.mode == "file":
            path = os.path.join(io, "stdin")
            with open(path, "wb") as f:
                f.write(b"".join(t.stdin) if source is None else b"")
            self.stdin = os.open(path, os.O_RDONLY)
        else:
            self.stdin, self.feed = os.pipe()
            if t.non_blocking_stdin:
                os.set_blocking(self.stdin, False)

    def open_stdout(self, t, io):
        sink = t.stdout_sink
        if sink == "/dev/full":
            self.stdout = os.open("/dev/full", os.O_WRONLY)
        elif sink == "closed":
            self.stdout = os.open(os.devnull, os.O_WRONLY)
            self.close_in_child.append(1)
        elif sink == "read-only":
            path = os.path.join(io, "stdout")
            open(path, "wb").close()
            self.stdout = os.open(path, os.O_RDONLY)
        elif sink == "reader-gone":
            reader, self.stdout = os.pipe()
            os.close(reader)
        elif t.mode == "file":
            self.stdout_file = os.path.join(io, "stdout")
            self.stdout = os.open(self.stdout_file, os.O_WRONLY | os.O_CREAT, 0o600)
        else:
            self.stdout_reader, self.stdout = os.pipe()
            self.readers.append(self.stdout_reader)


def start(t, child, argv, cwd, env):
    terminal = t.mode == "pty"

    def prepare():  # runs in the child, between fork and exec
        os.setsid()
        if terminal:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        for fd in child.close_in_child:
            os.close(fd)
        if t.address_space:
            resource.setrlimit(resource.RLIMIT_AS, (t.address_space, t.address_space))
        if t.file_size:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (t.file_size, t.file_size))

    proc = subprocess.Popen(argv, stdin=child.stdin, stdout=child.stdout, stderr=child.stderr,
                            cwd=cwd, env=env, preexec_fn=prepare)
    for fd in {child.stdin, child.stdout, child.stderr}:
        os.close(fd)
    return proc


def left_unread(terminal):
    """What the terminal holds that no one has read, partial lines included."""
    attrs = termios.tcgetattr(terminal)
    attrs[3] &= ~termios.ICANON
    attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 0, 0
    termios.tcsetattr(terminal, termios.TCSANOW, attrs)
    data = bytearray()
    while chunk := os.read(terminal, 4096):
        data += chunk
    return bytes(data)


def exchange(t, child, proc, deadline):
    """Feeds stdin and collects stdout and stderr until every stream has closed
    (on a pty, until the child has ended and its output has been read)."""
    got = {fd: bytearray() for fd in child.readers}
    steps, current, wake = list(t.stdin), b"", 0.0
    feed, readers, last_output = child.feed, list(child.readers), time.monotonic()
    quiet = QUIET_SECONDS if t.mode == "pty" else 0.0
    for fd in readers + ([feed] if feed is not None else []):
        os.set_blocking(fd, False)
    while readers:
        now = time.monotonic()
        if now > deadline:
            return got, False
        if child.terminal is not None and child.stdout_reader in readers and proc.poll() is not None:
            drain(child.stdout_reader, got[child.stdout_reader])
            readers.remove(child.stdout_reader)
            continue
        while feed is not None and not current and now >= wake:
            if not steps:
                if t.mode == "pipe":
                    os.close(feed)  # the end of the input
                feed = None
            elif isinstance(steps[0], float):
                wake = now + steps.pop(0)
            else:
                current = steps.pop(0)
        write_at = max(wake, last_output + quiet) if current else wake
        ready = bool(current) and now >= write_at
        timeout = write_at - now if feed is not None and not ready and write_at > now else 0.2
        readable, writable, _ = select.select(readers, [feed] if ready else [], [],
                                              max(0.0, min(timeout, deadline - now)))
        for fd in readable:
            try:
                data = os.read(fd, 65536)
            except OSError:  # EIO: the terminal's last user has gone
                data = b""
            if data:
                got[fd] += data
                last_output = time.monotonic()
            else:
                readers.remove(fd)
                if fd == feed:
                    feed = None
        if writable:
            try:
                current = current[os.write(feed, current):]
            except OSError:  # the program stopped reading: the rest is not sent
                steps, current = [], b""
    return got, True


def drain(fd, into):
    try:
        while chunk := os.read(fd, 65536):
            into += chunk
    except (BlockingIOError, OSError):  # nothing more, or the terminal is gone
        pass


def run(t, matris, emulator, folder, seconds):
    with tempfile.TemporaryDirectory(prefix="matris-e2e-") as root:
        tmp, io = os.path.join(root, "tmp"), os.path.join(root, "io")
        os.mkdir(tmp)
        os.mkdir(io)

        def expand(text):
            return text.replace("{dir}", folder).replace("{tmp}", tmp)

        env = {name: value for name, value in os.environ.items() if name != "COMSPEC"}
        for name, value in t.env:
            env.pop(name, None)
            if value is not None:
                env[name] = expand(value)
        child = Child(t, io)
        proc = start(t, child, shlex.split(emulator) + [matris] + t.args, expand(t.cwd), env)
        got, finished = exchange(t, child, proc, time.monotonic() + seconds)
        try:
            proc.wait(timeout=1 if finished else 0)
        except subprocess.TimeoutExpired:
            finished = False
        if not finished:
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # its own group, made by setsid
            except ProcessLookupError:
                pass
            proc.wait()
        stdout = bytes(got.get(child.stdout_reader, b""))
        if child.stdout_file:
            stdout = open(child.stdout_file, "rb").read()
        unread = None
        if child.terminal is not None:
            unread = left_unread(child.terminal)
            os.close(child.terminal)
        for fd in child.readers:
            os.close(fd)
        status = str(proc.returncode)
        if proc.returncode < 0:
            status = signal.Signals(-proc.returncode).name
        return stdout, bytes(got[child.stderr_reader]), status, unread, finished


def escape(data):
    return "".join(SHOWN.get(b) or (chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}") for b in data)


def difference(name, expected, actual):
    """A report of how two byte strings differ; empty when they are equal."""
    if expected == actual:
        return []
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    line = expected[:at].count(b"\n") + 1
    report = [f"{name} differs from byte {at} on (expected line {line}; "
              f"{len(expected)} bytes expected, {len(actual)} written)",
              f'  before it: "{escape(expected[max(0, at - 40):at])}"',
              f'  expected:  "{escape(expected[at:at + 40])}"',
              f'  actual:    "{escape(actual[at:at + 40])}"']

    def lines(data):
        return [escape(piece) for piece in re.findall(rb"[^\n]*\n|[^\n]+$", data)]

    report += difflib.unified_diff(lines(expected), lines(actual), f"expected {name}",
                                   f"actual {name}", lineterm="")
    return report


def main():
    parser = argparse.ArgumentParser(description="Runs one end-to-end transcript of matris.")
    parser.add_argument("--emulator", default="", help="a command that runs the program")
    parser.add_argument("--build", choices=("linux", "windows"), default="linux")
    parser.add_argument("--timeout", type=float, default=RUN_SECONDS, help="seconds a run may take")
    parser.add_argument("--skip-limits", action="store_true",
                        help="skip transcripts that set a limit (a sanitizer build)")
    parser.add_argument("--record", action="store_true",
                        help="write what the program wrote into the transcript instead of comparing")
    parser.add_argument("matris")
    parser.add_argument("transcript")
    args = parser.parse_args()
    try:
        t = parse(args.transcript, args.record)
    except (BrokenTranscript, UnicodeDecodeError) as error:
        print(f"{args.transcript}: {error}")
        return 2
    if args.build == "windows" and (t.builds == "linux" or t.mode == "pty"):
        print("skipped: this transcript needs the Linux build")
        return SKIP
    if args.build == "linux" and t.builds == "windows":
        print("skipped: this transcript needs the Windows build")
        return SKIP
    if args.skip_limits and t.address_space:
        print("skipped: this build cannot run under an address-space limit")
        return SKIP
    folder = os.path.dirname(os.path.abspath(args.transcript))
    stdout, stderr, status, unread, finished = run(t, os.path.abspath(args.matris),
                                                   args.emulator, folder, args.timeout)
    if args.record:
        if not finished:
            print(f"the run did not end within {args.timeout:g} s; nothing recorded")
            return 1
        record(args.transcript, t, stdout, stderr, status, unread)
        print(f"recorded {args.transcript}: read it and check every byte")
        return 0
    report = [] if finished else [f"the run did not end within {args.timeout:g} s; stopped it"]
    report += difference("stdout", t.stdout, stdout)
    report += difference("stderr", t.stderr, stderr)
    if t.unread is not None:
        report += difference("unread", t.unread, unread)
    if status != t.status:
        report.append(f"status: expected {t.status}, got {status}")
    print("\n".join(report) if report else "ok")
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main())
