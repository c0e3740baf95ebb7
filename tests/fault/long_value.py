#!/usr/bin/env python3
"""One value of 64 MiB through a pipe, under a 32 MiB address-space limit.

Usage: long_value.py PROGRAM

A value's text must not be kept whole: the program keeps only what decides
its conversion, so a value far longer than the memory it may take still gets
the verdict of its whole text (6100 for endless digits; a NUL ends a number,
so a line of NULs is 0 and the run goes on to want the next value, 6501)
instead of running out of memory (6700).
"""

import resource
import subprocess
import sys
import threading

LENGTH = 64 * 1024 * 1024
LIMIT = 32 * 1024 * 1024
TIMEOUT = 60

CASES = [
    # name, the byte repeated, the frame expected
    ("digits", b"1", b"run-time error F6100: READ(CON)"),
    ("NUL bytes", b"\0", b"run-time error F6501: READ(CON)"),
]


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def feed(pipe, byte):
    piece = byte * (1024 * 1024)
    try:
        for _ in range(LENGTH // len(piece)):
            pipe.write(piece)
        pipe.write(b"\n")
    except BrokenPipeError:
        pass
    finally:
        pipe.close()


def main():
    program = sys.argv[1]
    failures = 0
    for name, byte, frame in CASES:
        child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, preexec_fn=limit_address_space)
        writer = threading.Thread(target=feed, args=(child.stdin, byte))
        writer.start()
        # A run that hangs is stopped, so that the read below ends.
        stopper = threading.Timer(TIMEOUT, child.kill)
        stopper.start()
        err = child.stderr.read()
        status = child.wait()
        stopper.cancel()
        writer.join()
        if status != 1 or frame not in err:
            print(f"FAIL {name}: status {status}, stderr {err!r}")
            failures += 1
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
