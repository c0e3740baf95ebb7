// Console units, the layer-wide state, start-up and the exit path.
#ifndef MATRIS_CONSOLE_CONSOLE_UNIT_H_
#define MATRIS_CONSOLE_CONSOLE_UNIT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

// One console connection named "CON".
struct ConsoleUnit {
  std::string_view name = "CON";
  bool output_line_pending = false;
};

// Everything the layer keeps for the run; one value, made fresh by
// init_console_layer.
struct LayerState {
  Platform* platform = nullptr;
  ConsoleUnit console;
  RecordReader reader;                        // the console unit's record block
  std::optional<ConsoleUnit> console_output;  // present unless both ends are devices
  bool input_is_device = false;
  bool output_is_device = false;
  ErrorContext statement_kind = ErrorContext::write;
  bool closed = false;
  bool fatal_under_way = false;
};

// Inline: the statements reach the layer's state for nearly every byte.
inline LayerState& layer() {
  static LayerState state;
  return state;
}

// Creates the console units on `platform` and makes the layer ready. Any
// state of an earlier run is dropped. When the layer's storage cannot be had,
// the run ends with 6700 and status 1 through the exit path.
void init_console_layer(Platform& platform);

// The close-down: writes the pending line end of the output unit. Runs once;
// an error raised inside it is reported and the close-down goes on.
void close_console_layer();

// The unit that output statements write through.
ConsoleUnit& output_unit();

// Ends the process at once with `status`, without the close-down.
[[noreturn]] void end_process(int status);

// Runs the close-down and ends the process with `status`.
[[noreturn]] void exit_path(int status);

// Runs `program`, then the exit path with its status; a RuntimeError raised
// inside has its message written and takes the exit path with status 1, and
// so does the layer's storage running out (6700).
[[noreturn]] void run_console_program(const std::function<int()>& program);

}  // namespace matris

#endif  // MATRIS_CONSOLE_CONSOLE_UNIT_H_
