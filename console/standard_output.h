// Standard output, owned here: every byte the layer writes there goes through
// write_raw. When standard output is not a terminal or a console (a file, a
// pipe, or a device such as the null device), the bytes are gathered in one
// buffer and written out when it is full and at the moments named by
// OutputDue: the same bytes in the same order, in far fewer writes. A
// console gets every write at once, since a person watches it.
#ifndef MATRIS_CONSOLE_STANDARD_OUTPUT_H_
#define MATRIS_CONSOLE_STANDARD_OUTPUT_H_

#include <cstddef>
#include <string_view>

#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

inline constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;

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

// Room for `bytes` more bytes at the end of what is gathered, for laying out
// a line end and a record in place; nullptr when the layer is not gathering
// or they would not fit, and then the caller uses write_record.
char* record_space(std::size_t bytes);
// Takes a line end (when `line_end` is set) and a record's characters of
// `record` bytes, laid out in that order at record_space's pointer, as
// write_record would have taken them.
void record_laid_out(bool line_end, std::size_t record);

// The moments at which what is gathered must have gone out.
enum class OutputDue {
  before_read,        // a read of standard input, which matters only if it can wait
  before_pause_read,  // the closing pause's read of its reply
  before_child,       // a child process, which writes to the same standard output
  end_of_run,         // the program returned, or a fatal termination writes its lines
  close_down,         // the exit path's last write
};

// Writes out what is gathered when `moment` needs it. A write that cuts a
// record raises 6421 or 6422 in the write context, as write_record does,
// except at the close-down, whose result is ignored.
void output_due(OutputDue moment);

// What a run that raised `error` ends with, once what is gathered is written
// out before its message goes to standard error: `error`, unless the records
// gathered before it failed to go out, which without gathering would have
// ended the run first.
RuntimeError output_due_before_error(const RuntimeError& error);

}  // namespace matris

#endif  // MATRIS_CONSOLE_STANDARD_OUTPUT_H_
