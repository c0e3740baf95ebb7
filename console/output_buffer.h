// Output gathering. When standard output is not a terminal or a console (a
// file, a pipe, or a device such as the null device), the bytes the layer
// writes there are gathered in one buffer and written out when it is full,
// before any read of standard input that can wait, before a child process
// starts, before anything goes to standard error and at every exit: the same
// bytes in the same order, in far fewer writes. A console gets every write at
// once, since a person watches it.
#ifndef MATRIS_CONSOLE_OUTPUT_BUFFER_H_
#define MATRIS_CONSOLE_OUTPUT_BUFFER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

inline constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;

// The layer's one output buffer (a part of LayerState).
struct OutputBuffer {
  bool gathering = false;
  bool flush_before_reads = false;  // standard input is not a regular file
  std::unique_ptr<char[]> space;    // kOutputBufferSize bytes while gathering
  std::size_t used = 0;
  std::size_t record_end = 0;  // bytes up to the end of the last record's characters
};

// Gathers unless standard output is a terminal, taking the buffer's space
// now; asks the platform whether reads of standard input can wait.
void init_output_buffer(OutputBuffer& out, Platform& system, bool output_is_terminal);

// Writes bytes that are not a record's characters (line ends, the pause's
// message) to standard output, or gathers them. A flush that this causes and
// that fails raises as write_record does.
IoResult write_output(std::string_view bytes);

// Writes the characters of a record to standard output, or gathers them.
// Raises 6421 when the system refused access, 6422 when the device or disk is
// full or nothing was written; any other failure is ignored.
void write_record(std::string_view record);

// Room for `bytes` more bytes at the end of what is gathered, for a caller
// that lays out a line end and a record in place; nullptr when the layer is
// not gathering or they would not fit, and then the caller writes them
// through write_output and write_record, which flush where they must.
char* gather_space(std::size_t bytes);

// Takes a line end of `line_end` bytes and a record's characters of
// `record` bytes, laid out in that order at gather_space's pointer, as
// write_output and write_record would have taken them.
void gathered_in_place(std::size_t line_end, std::size_t record);

// Writes out what is gathered and empties the buffer, whatever the result.
// When the write stops short of the end of a record's characters, returns the
// error that write_record raises for the failure; nothing otherwise, so that a
// failure that cuts only line ends or the pause's message is ignored, as their
// own writes ignore it.
std::optional<ErrorCode> flush_output();

// flush_output, raising its error in the write context.
void flush_output_or_raise();

// Before a read of standard input: writes out what is gathered when the read
// can wait for a writer, so that a driver sees every prompt before its reply
// is asked for. Raises as flush_output_or_raise.
void flush_before_read();

// The error that a run ends with: `error`, unless the records gathered before
// it fail to go out, which without the buffer would have ended the run first.
RuntimeError error_after_flush(const RuntimeError& error);

}  // namespace matris

#endif  // MATRIS_CONSOLE_OUTPUT_BUFFER_H_
