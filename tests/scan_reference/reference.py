"""A second reading of the rules by which matris takes typed values.

Written from the rules as documented, not from the program's code: how the
console unit reads standard input a 132-byte block at a time, how an input
statement splits the typed lines into values (separators, null values, the
slash, repeat counts, quotes and parentheses), how a value's text becomes a
32-bit integer, and the numbered errors of all that. compare.py checks the
program against it.

    reader = Reader(Source(data, "file"), device=False)
    values = run_statement(reader, 2, [0, 0])     # or raises InputError

Where the program departs on purpose from the rules as first written, the
departure is taken here too and marked "Departure" (see CHANGELOG.md).
"""

BLOCK = 132
LF, CR, BLANK, TAB = 0x0A, 0x0D, 0x20, 0x09
CTRL_Z = 0x1A


class InputError(Exception):
    """An error of input: its number, as the error frame shows it."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


class Source:
    """Standard input as its reads deliver it.

    delivery is "file" (a read delivers all it asks for unless the input
    ends), "pipe" (a read takes at most what is left of the front piece) or
    "console" (the same, each piece a typed line). A piece of None is a
    read that fails.
    """

    def __init__(self, data, delivery, pieces=None):
        self.data = data
        self.at = 0
        self.delivery = delivery
        self.pieces = list(pieces) if pieces is not None else [len(data)]
        self.piece = -1  # the piece being read, and what is left of it
        self.piece_left = 0

    def read(self, room):
        """The bytes of one read of at most `room`; None when it fails."""
        if self.delivery == "file":
            got = self.data[self.at:self.at + room]
        else:
            while self.piece_left == 0 and self.piece + 1 < len(self.pieces):
                self.piece += 1
                if self.pieces[self.piece] is None:
                    return None
                self.piece_left = self.pieces[self.piece]
            count = min(room, self.piece_left)
            got = self.data[self.at:self.at + count]
            self.piece_left -= count
        self.at += len(got)
        return got


class Reader:
    """The console unit's record buffer: fill_record_buffer, next_char and
    finish_line. When the unit serves output too (shared), it keeps the
    output line pending flag, and what input statements write to standard
    output goes to `written`."""

    def __init__(self, source, device, shared=False):
        self.source = source
        self.device = device
        self.shared = shared
        self.pending = False
        self.written = bytearray()
        self.block = b""
        self.position = 0
        self.block_at = 0  # where the block's bytes stand in the input
        self.block_read = 0  # how many of them the reads delivered
        # Departure: a full block without its LF, followed by the end of
        # redirected input, is completed by a block of one LF (a last line is
        # taken whatever the length of the input).
        self.line_end_owed = False

    def read_block(self):
        data = self.source.read(BLOCK)
        if data is None:
            raise InputError(6500)
        # Departure: a pipe is read on until its block ends in LF, is full or
        # the input ends, so that a line sent in pieces is one line.
        if self.source.delivery == "pipe":
            while data and len(data) < BLOCK and data[-1] != LF:
                more = self.source.read(BLOCK - len(data))
                if more is None:
                    raise InputError(6500)
                if not more:
                    break
                data += more
        return data

    def fill_record_buffer(self):
        data = self.read_block()
        self.block_read = len(data)
        self.block_at = self.source.at - len(data)
        if not data and self.line_end_owed:
            data = b"\n"
        self.line_end_owed = (not self.device and len(data) == BLOCK and data[-1] != LF)
        n = len(data)
        self.block = data
        self.position = 0
        if n == 0:
            raise InputError(6501)
        if n < BLOCK and data[n - 1] != LF:
            self.block = data + b"\n"
        if n == BLOCK and data[BLOCK - 1] != LF and self.device:
            raise InputError(6407)
        if n > 2 and data[n - 3] == CTRL_Z:
            raise InputError(6501)
        self.position = 1
        return self.block[0]

    def next_char(self):
        if self.position >= len(self.block):
            return self.fill_record_buffer()
        c = self.block[self.position]
        self.position += 1
        return c

    def step_back(self):
        self.position -= 1

    def finish_line(self):
        if self.device:
            if self.position == 0 and not self.block:
                self.fill_record_buffer()
            self.block = b""
            self.position = 0
        else:
            while self.next_char() != LF:
                pass
        self.pending = False

    def start_statement(self):
        """On a unit shared with output, the prompt's line is ended and the
        statement reads a fresh line."""
        if self.shared and self.pending:
            self.written += b"\r\n"
            self.block = b""
            self.position = 0

    def rest(self):
        """The bytes of the block not taken yet."""
        return len(self.block) - self.position

    def taken(self):
        """How many bytes of the input have been taken."""
        return self.block_at + min(self.position, self.block_read)


# text_to_int32's statuses, by the error each raises.
OVERFLOW, BAD_CHARACTER, SECOND_NUMBER_SIGN, BAD_BASE = 6100, 6101, 6302, 6303


def digit_value(c):
    if 0x30 <= c <= 0x39:
        return c - 0x30
    if 0x41 <= c <= 0x5A:
        return c - 0x41 + 10
    if 0x61 <= c <= 0x7A:
        return c - 0x61 + 10
    return None


def signed32(bits):
    bits &= 0xFFFFFFFF
    return bits - (1 << 32) if bits & 0x80000000 else bits


def text_to_int32(text):
    """The integer that a value's text stands for; raises its error."""
    if text == b"-2147483648":
        return -2147483648
    negative = text[:1] == b"-"
    at = 1 if text[:1] in (b"-", b"+") else 0
    value = 0
    while at < len(text):
        c = text[at]
        if 0x30 <= c <= 0x39:
            if value > 214748364:
                raise InputError(OVERFLOW)
            value = value * 10 + c - 0x30
            if value > 2147483647:
                raise InputError(OVERFLOW)
        elif c == 0x23:  # the number sign: the digits so far were the base
            return signed32(-based(text[at + 1:], value) if negative
                            else based(text[at + 1:], value))
        elif c in (0x00, CTRL_Z):
            break
        else:
            raise InputError(BAD_CHARACTER)
        at += 1
    return signed32(-value if negative else value)


def based(digits, base):
    base = base or 16
    if base < 2 or base > 36:
        raise InputError(BAD_BASE)
    limit = 2147483647 if base == 10 else 4294967295
    value = 0
    for c in digits:
        if c == 0x23:
            raise InputError(SECOND_NUMBER_SIGN)
        digit = digit_value(c)
        if digit is None or digit >= base:
            raise InputError(BAD_CHARACTER)
        if value > 4294967295 // base:
            raise InputError(OVERFLOW)
        value = value * base + digit
        if value > limit:
            raise InputError(OVERFLOW)
    return value


PLAIN, PARENTHESISED, QUOTED = "plain", "parenthesised", "quoted"


class Statement:
    """One input statement: the scanner that lasts from item to item."""

    def __init__(self, reader):
        self.reader = reader
        self.last_separator = ord(",")
        self.repeat_left = 0
        self.text = bytearray()
        self.form = PLAIN
        self.quote = 0
        self.ended_by_line_end = False

    def get_integer(self, variable):
        if self.last_separator == ord("/") and self.repeat_left == 0:
            return variable
        if self.repeat_left > 0:
            self.repeat_left -= 1
            return self.deliver(variable)
        self.scan_value()
        return self.deliver(variable)

    def deliver(self, variable):
        if not self.text:
            return variable  # a null value
        if self.form != PLAIN:
            raise InputError(6504)
        return text_to_int32(bytes(self.text))

    def end(self):
        if not self.ended_by_line_end:
            self.reader.finish_line()

    def scan_value(self):
        self.text = bytearray()
        self.form = PLAIN
        self.ended_by_line_end = False
        reader = self.reader
        while True:
            c = reader.next_char()
            if c in (CR, LF):
                reader.step_back()
                reader.finish_line()
                if self.form == QUOTED:
                    reader.next_char()
                    continue
                if self.skips_blank():
                    continue
                # Departure: the line end marks the line finished exactly when
                # it ends the value, so that a repeat count at the end of a
                # line (2*) does not throw the next line away, and a value
                # that goes on over a line end (a parenthesis) leaves the rest
                # of its last line to be dropped as any other value does.
                self.ended_by_line_end = True
                self.last_separator = BLANK
                return
            if self.form == QUOTED:
                if c != self.quote:
                    self.add_quoted(c)
                    continue
                after = reader.next_char()
                if after == self.quote:
                    self.add_quoted(c)
                    continue
                self.last_separator = after
                if after == LF:
                    reader.step_back()
                return
            if c in (BLANK, TAB):
                if self.skips_blank():
                    continue
                self.last_separator = BLANK
                return
            if c == ord("(") and not self.text:
                self.form = PARENTHESISED
            elif c == ord(")") and self.form == PARENTHESISED:
                self.last_separator = BLANK
                return
            elif c in (ord("'"), ord('"')) and not self.text:
                self.form = QUOTED
                self.quote = c
                self.last_separator = c
            elif c == ord("*"):
                self.start_repeat()
            elif c == ord(","):
                if not self.text and self.last_separator == BLANK and self.repeat_left == 0:
                    self.last_separator = c
                elif self.form != PARENTHESISED:
                    self.last_separator = c
                    return
                else:
                    self.text.append(c)
            elif c == ord("/"):
                self.last_separator = c
                return
            else:
                self.text.append(c)

    def skips_blank(self):
        """Whether a blank (or a line end) is skipped rather than ending the value."""
        if not self.text and self.repeat_left == 0:
            return True
        return self.form == PARENTHESISED

    def add_quoted(self, c):
        if len(self.text) < 4:  # the size of an integer item
            self.text.append(c)

    def start_repeat(self):
        if self.repeat_left > 0:
            raise InputError(6503)
        count = text_to_int32(bytes(self.text)) & 0xFFFFFFFF
        if count == 0:
            raise InputError(6502)
        self.repeat_left = count - 1
        self.text = bytearray()


def run_statement(reader, items, values):
    """One statement of `items` integers into values (a list it changes in
    place, so that what was assigned before an error stays)."""
    statement = Statement(reader)
    reader.start_statement()
    for k in range(items):
        values[k] = statement.get_integer(values[k])
    statement.end()
    return values
