#include "console/console_unit.h"

#include <cstdlib>
#include <new>
#include <string>

#include "console/layer_state.h"
#include "console/record_reader.h"
#include "console/standard_output.h"

namespace matris {
namespace {

// Everything the layer takes from the heap at start-up; false when the heap
// refuses it.
bool take_layer_storage(LayerState& state, Platform& platform) {
  const bool input_is_device = platform.is_character_device(Stream::input);
  const bool output_is_device = platform.is_character_device(Stream::output);
  start_console_reader(platform, input_is_device);
  if (!init_standard_output(platform)) return false;
  if (!(input_is_device && output_is_device)) state.console_output.emplace();
  return true;
}

// The close-down: writes the pending line end of the output unit. Runs once;
// an error raised inside it is reported and the close-down goes on.
void close_console_layer() {
  LayerState& state = layer();
  if (state.closed) return;
  state.closed = true;
  enter_statement(ErrorContext::close);
  try {
    if (output_unit().line_end_pending()) write_raw(Stream::output, kLineEnd);
  } catch (const RuntimeError& error) {
    report_runtime_error(error);  // the recovery point: go on closing down
  }
  // The close-down's line end, whose result is ignored as ever.
  ready_for(OutputDue::close_down);
}

std::string_view frame_text(ErrorContext context) {
  switch (context) {
    case ErrorContext::read:
      return ": READ(";
    case ErrorContext::write:
      return ": WRITE(";
    case ErrorContext::close:
      return ": CLOSE(";
    case ErrorContext::general:
      break;
  }
  return "\r\n- ";
}

void write_error(std::string_view bytes) { write_raw(Stream::error, bytes); }

}  // namespace

std::optional<int> init_console_layer(Platform& platform) {
  LayerState& state = layer();
  state.renew();
  // No throw on this path: when the heap refuses the layer's first block, the
  // runtime may have had no room for its own exception space either.
  if (take_layer_storage(state, platform)) return std::nullopt;
  // Nothing has been written yet, and nothing is gathered: the frame and the
  // close-down go straight to the platform.
  report_runtime_error({ErrorCode::no_console_memory, ErrorContext::general, {}});
  close_console_layer();
  return 1;
}

int run_console_program(const std::function<int()>& program) {
  int status = 0;
  try {
    status = program();
    // A failed record write ends the run before the close-down.
    ready_for(OutputDue::end_of_run);
  } catch (const RuntimeError& error) {
    report_runtime_error(ready_for_error_report(error));
    status = 1;
  } catch (const std::bad_alloc&) {
    // The layer's own storage (the pause's message block and command line)
    // ran out: report it as the console's memory error.
    report_runtime_error(
        ready_for_error_report({ErrorCode::no_console_memory, ErrorContext::general, {}}));
    status = 1;
  }
  close_console_layer();
  return status;
}

void write_error_message(std::int32_t shown, ErrorContext context, std::string_view unit_name,
                         std::string_view text) {
  write_error("\r\n");
  write_error("run-time error ");
  std::string number = "F";  // built in two steps: GCC 12 warns wrongly of "F" + text at -O3
  number += std::to_string(shown);
  write_error(number);
  write_error(frame_text(context));
  if (context != ErrorContext::general) {
    write_error(unit_name);
    write_error(text.empty() ? ")\r\n" : ")\r\n- ");
  }
  write_error(text);
  write_error("\r\n");
}

void report_runtime_error(const RuntimeError& error) {
  write_error_message(error.number(), error.context, error.unit_name, message_text(error.code));
}

void fatal_termination(std::string_view detail) {
  // Gathered records that fail would have ended the run first.
  ready_for(OutputDue::end_of_run);
  LayerState& state = layer();
  if (!state.fatal_under_way) {
    state.fatal_under_way = true;
    std::string translated;
    for (const char c : detail) {
      if (c == '\n') translated += '\r';
      translated += c;
    }
    write_error(translated);
    write_error("\r\nProgram terminated by fatal error\r\n");
  }
  write_error("\r\nabnormal program termination\r\n");
  layer_platform().exit_process(3);
  std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace matris
