#include "console/console_unit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/output_statement.h"

namespace matris {
namespace {

constexpr std::size_t kItemAreaBytes = 20000;

// Everything the layer takes from the heap at start-up.
void take_layer_storage(LayerState& state, Platform& platform) {
  state.items.grow(kItemAreaBytes);
  state.input_is_device = platform.is_character_device(Stream::input);
  state.output_is_device = platform.is_character_device(Stream::output);
  init_output_buffer(state.output_buffer, platform, platform.is_terminal(Stream::output));
  if (!(state.input_is_device && state.output_is_device)) state.console_output.emplace();
}

}  // namespace

void ItemArea::grow(std::size_t at_least) {
  const std::size_t size = std::max(at_least, 2 * capacity);
  auto larger = std::make_unique_for_overwrite<char[]>(size);
  if (used > 0) std::memcpy(larger.get(), bytes.get(), used);
  bytes = std::move(larger);
  capacity = size;
}

void init_console_layer(Platform& platform) {
  LayerState& state = layer();
  state = LayerState{};
  state.platform = &platform;
  try {
    take_layer_storage(state, platform);
  } catch (const std::bad_alloc&) {
    // Nothing has been written yet: with gathering off, the frame and the
    // close-down go straight to the platform.
    state.output_buffer = OutputBuffer{};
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
  flush_output();  // the close-down's line end, whose result is ignored as ever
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
    flush_output_or_raise();  // a failed record write ends the run before the exit path
  } catch (const RuntimeError& error) {
    report_runtime_error(error_after_flush(error));
    status = 1;
  } catch (const std::bad_alloc&) {
    // The layer's own storage (statement items, value text, the pause's
    // message block) ran out: report it as the console's memory error.
    report_runtime_error(
        error_after_flush({ErrorCode::no_console_memory, ErrorContext::general, {}}));
    status = 1;
  }
  exit_path(status);
}

}  // namespace matris
