#include "console/console_unit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/standard_output.h"

namespace matris {
namespace {

// Everything the layer takes from the heap at start-up.
void take_layer_storage(LayerState& state, Platform& platform) {
  state.input_is_device = platform.is_character_device(Stream::input);
  state.output_is_device = platform.is_character_device(Stream::output);
  init_standard_output(platform);
  if (!(state.input_is_device && state.output_is_device)) state.console_output.emplace();
}

}  // namespace

void init_console_layer(Platform& platform) {
  LayerState& state = layer();
  state = LayerState{};
  state.platform = &platform;
  try {
    take_layer_storage(state, platform);
  } catch (const std::bad_alloc&) {
    // Nothing has been written yet, and nothing is gathered: the frame and
    // the close-down go straight to the platform.
    report_runtime_error({ErrorCode::no_console_memory, ErrorContext::general, {}});
    exit_path(1);
  }
}

ConsoleUnit& output_unit() {
  LayerState& state = layer();
  return state.console_output ? *state.console_output : state.console;
}

void close_console_layer() {
  LayerState& state = layer();
  if (state.closed) return;
  state.closed = true;
  state.statement_kind = ErrorContext::close;
  try {
    if (output_unit().output_line_pending) write_raw(Stream::output, "\r\n");
  } catch (const RuntimeError& error) {
    report_runtime_error(error);  // the recovery point: go on closing down
  }
  output_due(OutputDue::close_down);  // the close-down's line end, whose result is ignored as ever
}

void end_process(int status) {
  layer().platform->exit_process(status);
  std::abort();  // not reached: the compiler cannot see through the virtual call
}

void exit_path(int status) {
  close_console_layer();
  end_process(status);
}

void run_console_program(const std::function<int()>& program) {
  int status = 0;
  try {
    status = program();
    output_due(OutputDue::end_of_run);  // a failed record write ends the run before the exit path
  } catch (const RuntimeError& error) {
    report_runtime_error(output_due_before_error(error));
    status = 1;
  } catch (const std::bad_alloc&) {
    // The layer's own storage (statement items, value text, the pause's
    // message block) ran out: report it as the console's memory error.
    report_runtime_error(
        output_due_before_error({ErrorCode::no_console_memory, ErrorContext::general, {}}));
    status = 1;
  }
  exit_path(status);
}

}  // namespace matris
