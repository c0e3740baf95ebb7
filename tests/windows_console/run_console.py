#!/usr/bin/env python3
r"""Runs the Windows build at Wine's own console and compares what the screen shows.

usage: run_console.py MATRIS_EXE TRANSCRIPT...

Each transcript starts Wine's cmd.exe in a tmux window of its own (250 columns, so
that no line wraps), in a fresh folder that holds a copy of MATRIS_EXE, and types
"matris.exe" at cmd's prompt, then each line of its typed section followed by
Enter, each once the screen has been still for a moment. Wine's console edits and
echoes the typed lines as a Windows console does. Once cmd's prompt is back, the
runner types "echo status %ERRORLEVEL%", so that the exit status shows on the
screen, and reads the screen. A typed line that matris did not read stays in the
console for cmd, which would run it then, on the screen too.

Wine's console drops Ctrl+Z (and F6) from the line being edited, so the end-of-input
key of a Windows console cannot be typed here: the transcripts on a Linux terminal
(tests/e2e) and the unit tests cover it.

A transcript is a comment (lines starting with #), then two sections:

    --- typed       one line per line typed; \xHH, \t and \\ are escapes, and a
                    trailing blank is written \x20
    --- screen      the screen from the line where "matris.exe" was typed, each
                    line without its trailing blanks, the run's folder written
                    {dir}, without the blank lines below the last prompt

Exits 0 when every transcript matches, 1 when one does not, 2 for a transcript it
cannot read, 77 (skipped) when tmux is not installed.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

COLUMNS, ROWS = 250, 100
START_SECONDS = 60.0  # the first cmd of a fresh Wine prefix takes a while
SETTLE_SECONDS = 20.0
QUIET_SECONDS = 0.4
SKIP = 77
ESCAPE = re.compile(rb"\\(x[0-9A-Fa-f]{2}|t|\\)")


class BrokenTranscript(Exception):
    pass


def unescape(line):
    def one(match):
        code = match.group(1)
        if code == b"t":
            return b"\t"
        if code == b"\\":
            return b"\\"
        return bytes([int(code[1:], 16)])

    if re.search(rb"\\(?!x[0-9A-Fa-f]{2}|t|\\)", line):
        raise BrokenTranscript(f"unknown escape in {line!r}")
    return ESCAPE.sub(one, line)


def parse(path):
    sections, current = {}, None
    for line in open(path, "rb").read().split(b"\n"):
        if line.startswith(b"--- "):
            current = line[4:].decode()
            if current not in ("typed", "screen") or current in sections:
                raise BrokenTranscript(f"unknown or repeated section {current}")
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
        elif line.strip() and not line.startswith(b"#"):
            raise BrokenTranscript(f"text before the first section: {line!r}")
    if set(sections) != {"typed", "screen"}:
        raise BrokenTranscript("the sections are typed and screen")
    typed = [unescape(line) for line in sections["typed"]]
    screen = [line.decode() for line in sections["screen"]]
    while screen and screen[-1] == "":
        screen.pop()
    return typed, screen


class Window:
    """One tmux server of our own, with one window running Wine's cmd.exe."""

    made = 0

    def __init__(self, folder):
        # A server of its own for each window: one that was just told to stop
        # may still hold its socket for a moment.
        Window.made += 1
        self.socket = f"matris-console-{os.getpid()}-{Window.made}"
        self.tmux(["new-session", "-d", "-s", "run", "-x", str(COLUMNS), "-y", str(ROWS),
                   "-c", folder, "wine cmd"])

    def tmux(self, args):
        return subprocess.run(["tmux", "-L", self.socket] + args, check=True,
                              capture_output=True, text=True).stdout

    def state(self):
        return (self.tmux(["display-message", "-p", "-t", "run", "#{cursor_x},#{cursor_y}"]),
                self.tmux(["capture-pane", "-p", "-J", "-S", "-", "-t", "run"]))

    def type(self, line):
        if line:
            self.tmux(["send-keys", "-t", "run", "-H"] + [f"{b:02x}" for b in line])
        self.tmux(["send-keys", "-t", "run", "Enter"])

    def settle(self, seconds=SETTLE_SECONDS, until=None):
        """Waits until the screen has been still for a moment (and `until` holds)."""
        deadline = time.monotonic() + seconds
        last, still_since = self.state(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.state()
            if now != last:
                last, still_since = now, time.monotonic()
            elif time.monotonic() - still_since >= QUIET_SECONDS and (until is None or
                                                                      until(last[1])):
                return last[1]
        return last[1]

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def windows_path(folder):
    return "Z:" + folder.replace("/", "\\")


def run(matris, typed):
    with tempfile.TemporaryDirectory(prefix="matris-console-") as folder:
        shutil.copy(matris, os.path.join(folder, "matris.exe"))
        prompt = windows_path(folder) + ">"

        def at_prompt(screen):
            lines = [line.rstrip() for line in screen.rstrip().split("\n")]
            return lines[-1] == prompt

        window = Window(folder)
        try:
            window.settle(START_SECONDS, at_prompt)
            window.type(b"matris.exe")
            window.settle()
            for line in typed:
                window.type(line)
                window.settle()
            window.settle(until=at_prompt)
            window.type(b"echo status %ERRORLEVEL%")
            screen = window.settle(until=at_prompt)
        finally:
            window.close()
        lines = [line.rstrip().replace(windows_path(folder), "{dir}")
                 for line in screen.split("\n")]
        start = next((k for k, line in enumerate(lines) if line == "{dir}>matris.exe"), 0)
        lines = lines[start:]
        while lines and lines[-1] == "":
            lines.pop()
        return lines


def main():
    if len(sys.argv) < 3:
        print(__doc__.split("\n\n")[1])
        return 2
    if shutil.which("tmux") is None:
        print("SKIPPED the console transcripts of the Windows build: tmux is not installed.")
        return SKIP
    matris, failed = os.path.abspath(sys.argv[1]), 0
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        try:
            typed, expected = parse(path)
        except (BrokenTranscript, UnicodeDecodeError) as error:
            print(f"{name}: {error}")
            return 2
        got = run(matris, typed)
        if got == expected:
            print(f"{name}: ok")
            continue
        failed += 1
        print(f"{name}: the screen differs")
        for line in difflib.unified_diff(expected, got, "expected", "screen", lineterm=""):
            print("  " + line)
    print(f"{len(sys.argv) - 2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
