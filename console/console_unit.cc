#include "console/console_unit.h"

#include <new>

#include "console/standard_output.h"

namespace matris {
namespace {

// Everything the layer takes from the heap at start-up; false when the heap
// refuses it.
bool take_layer_storage(LayerState& state, Platform& platform) {
  state.input_is_device = platform.is_character_device(Stream::input);
  const bool output_is_device = platform.is_character_device(Stream::output);
  if (!init_standard_output(platform)) return false;
  if (!(state.input_is_device && output_is_device)) state.console_output.emplace();
  return true;
}

// The close-down: writes the pending line end of the output unit. Runs once;
// an error raised inside it is reported and the close-down goes on.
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

}  // namespace

std::optional<int> init_console_layer(Platform& platform) {
  LayerState& state = layer();
  state = LayerState{};
  state.platform = &platform;
  // No throw on this path: when the heap refuses the layer's first block, the
  // runtime may have had no room for its own exception space either.
  if (take_layer_storage(state, platform)) return std::nullopt;
  // Nothing has been written yet, and nothing is gathered: the frame and the
  // close-down go straight to the platform.
  report_runtime_error({ErrorCode::no_console_memory, ErrorContext::general, {}});
  close_console_layer();
  return 1;
}

ConsoleUnit& output_unit() {
  LayerState& state = layer();
  return state.console_output ? *state.console_output : state.console;
}

int run_console_program(const std::function<int()>& program) {
  int status = 0;
  try {
    status = program();
    output_due(OutputDue::end_of_run);  // a failed record write ends the run before the close-down
  } catch (const RuntimeError& error) {
    report_runtime_error(output_due_before_error(error));
    status = 1;
  } catch (const std::bad_alloc&) {
    // The layer's own storage (the pause's message block and command line)
    // ran out: report it as the console's memory error.
    report_runtime_error(
        output_due_before_error({ErrorCode::no_console_memory, ErrorContext::general, {}}));
    status = 1;
  }
  close_console_layer();
  return status;
}

}  // namespace matris
