// The console layer's start-up, the end of a run, and the messages that end
// it: a raised error's frame and the fatal termination.
#ifndef MATRIS_CONSOLE_CONSOLE_UNIT_H_
#define MATRIS_CONSOLE_CONSOLE_UNIT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

// Creates the console units on `platform` and makes the layer ready; any
// state of an earlier run is dropped. When the layer's storage cannot be had,
// writes the 6700 message, runs the close-down and returns the status the
// process is to end with (1); nothing when the layer is ready.
std::optional<int> init_console_layer(Platform& platform);

// Runs `program`, then the close-down, and returns the status the process is
// to end with: the program's, or 1 after a RuntimeError, whose message is
// written, or after the layer's storage ran out (6700). The process entry
// ends the process with it.
int run_console_program(const std::function<int()>& program);

// Writes the message of a raised error.
void report_runtime_error(const RuntimeError& error);

// Writes `detail` (each "\n" as CR LF), the closing line and the abnormal
// termination line to standard error, and ends the process at once with
// status 3, without the close-down.
[[noreturn]] void fatal_termination(std::string_view detail);

// For the tests: the framed message that report_runtime_error writes, from
// its pieces, to standard error, each piece with its own write; the results
// of the writes are ignored.
void write_error_message(std::int32_t shown, ErrorContext context, std::string_view unit_name,
                         std::string_view text);

}  // namespace matris

#endif  // MATRIS_CONSOLE_CONSOLE_UNIT_H_
