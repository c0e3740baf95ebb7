// Standard output, owned here: every byte the layer writes there goes through
// write_raw. When standard output is not a terminal or a console (a file, a
// pipe, or a device such as the null device), the bytes are gathered in one
// buffer and written out when it is full and at the moments named by
// OutputDue (ready_for): the same bytes in the same order, in far fewer
// writes. A console gets every write at once, since a person watches it. A
// step that writes many records from another thread borrows an object of
// its own for it (step_output.h).
#ifndef MATRIS_CONSOLE_STANDARD_OUTPUT_H_
#define MATRIS_CONSOLE_STANDARD_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/output_format.h"
#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

// Gathers unless standard output is a terminal; takes the buffer now.
// False, gathering nothing, when it cannot be had.
bool init_standard_output(Platform& platform);

// Writes the bytes unchanged to the stream, or gathers them for standard
// output; returns what the platform did (a gathered write takes every byte).
// A count of 0 writes nothing. A flush that this causes and that cuts a
// record raises as write_record does.
IoResult write_raw(Stream to, std::string_view bytes);

// Writes the characters of a record to standard output, after a pending line
// end when `line_end` is set, or gathers them. Raises 6421 when the system
// refused access, 6422 when the device or disk is full or nothing was
// written; any other failure is ignored, and so is the line end's result.
void write_record(bool line_end, std::string_view record);

// Laying a record out in place, for the output statement: reserve_record
// gives room for `bytes` more bytes at the end of what is gathered, nullptr
// when the layer is not gathering or they would not fit (and then the caller
// uses write_record); commit_record takes what was laid out there, a line end
// when `line_end` is set and then a record's characters of `length` bytes,
// as write_record would have taken them. Laying out more than was reserved
// is a fault of the caller's, which commit_record stops at.
char* reserve_record(std::size_t bytes);
void commit_record(bool line_end, std::size_t length);

// The moments at which what is gathered must have gone out, and at which no
// thread of the steps may be alive: the program waits for input, raises,
// runs a command or exits there.
enum class OutputDue {
  before_read,        // a read of standard input, which matters only if it can wait
  before_pause_read,  // the closing pause's read of its reply
  before_child,       // a child process, which writes to the same standard output
  end_of_run,         // the program returned, or a fatal termination writes its lines
  close_down,         // the exit path's last write
};

// Makes the layer ready for `moment`: the steps' threads dismissed (at a
// read, only when it can wait: not from a regular file while output is
// gathered), and what is gathered written out when the moment needs it. A
// write that cuts a record raises 6421 or 6422 in the write context, as
// write_record does, except at the close-down, whose result is ignored.
void ready_for(OutputDue moment);

// Tells standard output that standard input has been delivered so far, as
// the statements one at a time would have had it delivered (the reader after
// each block it reads; a step that takes many statements' input at once, for
// each of them), so that a write out that fails can leave the input where
// those statements would have stopped.
void note_input_delivered(std::uint64_t delivered);

// The same as ready_for before a raised error's message goes to standard
// error; returns the error the run ends with: `error`, unless the records
// gathered before it failed to go out, which without gathering would have
// ended the run first. When a write out of gathered records failed (here or
// before), the input that standard input, a regular file, delivered after
// the first record that failed was gathered is given back.
RuntimeError ready_for_error_report(const RuntimeError& error);

// The platform the layer runs on, which standard output holds for the whole
// layer: the closing pause's reply and command and the fatal termination's
// exit go through it too.
Platform& layer_platform();

}  // namespace matris

#endif  // MATRIS_CONSOLE_STANDARD_OUTPUT_H_
