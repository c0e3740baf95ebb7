// Console units, the layer-wide state, start-up and the end of a run.
#ifndef MATRIS_CONSOLE_CONSOLE_UNIT_H_
#define MATRIS_CONSOLE_CONSOLE_UNIT_H_

#include <functional>
#include <optional>
#include <string_view>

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
  ErrorContext statement_kind = ErrorContext::write;
  bool closed = false;
  bool fatal_under_way = false;
};

// Inline: the statements reach the layer's state for nearly every byte.
inline LayerState& layer() {
  static LayerState state;
  return state;
}

// Creates the console units on `platform` and makes the layer ready; any
// state of an earlier run is dropped. When the layer's storage cannot be had,
// writes the 6700 message, runs the close-down and returns the status the
// process is to end with (1); nothing when the layer is ready.
std::optional<int> init_console_layer(Platform& platform);

// The unit that output statements write through.
ConsoleUnit& output_unit();

// Runs `program`, then the close-down, and returns the status the process is
// to end with: the program's, or 1 after a RuntimeError, whose message is
// written, or after the layer's storage ran out (6700). The process entry
// ends the process with it.
int run_console_program(const std::function<int()>& program);

}  // namespace matris

#endif  // MATRIS_CONSOLE_CONSOLE_UNIT_H_
