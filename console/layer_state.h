// What the console layer keeps for the run that belongs to no one module: the
// two console units and their pending line ends, the kind of the statement
// under way, the close-down and fatal marks, and the threads that the steps
// share. Everything else belongs to the module that uses it: the platform
// and the gathering buffer to standard_output, the input block to the
// console unit's record reader.
#ifndef MATRIS_CONSOLE_LAYER_STATE_H_
#define MATRIS_CONSOLE_LAYER_STATE_H_

#include <optional>

#include "console/runtime_error.h"
#include "platform/thread_crew.h"

namespace matris {

// One console connection, named kConsoleUnitName. Its one field is the
// pending line end: a record's line end is written only when the next thing
// happens on the console.
class ConsoleUnit {
 public:
  // Set after each record: the next record, the next input statement, the
  // pause's message and the close-down write the line end first.
  void record_written() { line_end_pending_ = true; }
  // Ended by the next read: the input statement that finishes a line.
  void line_read() { line_end_pending_ = false; }
  bool line_end_pending() const { return line_end_pending_; }

 private:
  bool line_end_pending_ = false;
};

// One value, made fresh for each run of the layer by init_console_layer.
struct LayerState {
  ConsoleUnit console;                        // the unit that input statements read through
  std::optional<ConsoleUnit> console_output;  // present unless both ends are devices
  ErrorContext statement_kind = ErrorContext::write;
  bool closed = false;
  bool fatal_under_way = false;
  // The threads that the steps of the run share, the products' among them:
  // started by the first step that wants them, parked between steps, and
  // dismissed before the program waits for input, raises, runs a command or
  // exits (standard_output's ready_for). Only the layer's thread uses it.
  ThreadCrew crew;

  // Back to the state of a fresh run: the crew dismissed, the rest as made.
  void renew() {
    crew.dismiss();
    console = {};
    console_output.reset();
    statement_kind = ErrorContext::write;
    closed = false;
    fatal_under_way = false;
  }
};

// Inline: every statement reaches it.
inline LayerState& layer() {
  static LayerState state;
  return state;
}

// The threads of the steps.
inline ThreadCrew& step_crew() { return layer().crew; }

// The unit that input statements read through.
inline ConsoleUnit& input_unit() { return layer().console; }

// The unit that output statements write through: the console's own when both
// ends are devices.
inline ConsoleUnit& output_unit() {
  LayerState& state = layer();
  return state.console_output ? *state.console_output : state.console;
}

// Marks the start of a statement of `kind`, whose frame its errors take.
inline void enter_statement(ErrorContext kind) { layer().statement_kind = kind; }

// Raises `code` in the frame of the statement under way.
[[noreturn]] inline void raise_statement_error(ErrorCode code) {
  raise_runtime_error(code, layer().statement_kind);
}

}  // namespace matris

#endif  // MATRIS_CONSOLE_LAYER_STATE_H_
