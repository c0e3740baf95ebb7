// Numbered run-time errors: the layer's one way of reporting a condition that
// the program does not go on from. The message is written where the error is
// received (console_unit.h).
#ifndef MATRIS_CONSOLE_RUNTIME_ERROR_H_
#define MATRIS_CONSOLE_RUNTIME_ERROR_H_

#include <cstdint>
#include <string_view>

namespace matris {

// Which frame text follows the number in a message.
enum class ErrorContext { read, write, close, general };

// The codes by which the layer raises its errors; each shows its own number.
enum class ErrorCode : std::int32_t {
  overflow = 4,                // 6100
  bad_character = 5,           // 6101
  second_number_sign = 28,     // 6302
  bad_base = 29,               // 6303
  line_too_long = 53,          // 6407
  access_denied = 67,          // 6421
  disk_full = 68,              // 6422
  read_failed = 72,            // 6500
  end_of_input = 73,           // 6501
  zero_repeat_count = 74,      // 6502
  nested_repeat_count = 75,    // 6503
  quoted_value = 76,           // 6504
  no_console_memory = 92,      // 6700
  no_temporary_memory = 178,   // 6763
  no_matrix_memory = 188,      // 6773
  matrix_not_allocated = 191,  // 6776
};

// The name of the console units, which a statement error's frame shows.
inline constexpr std::string_view kConsoleUnitName = "CON";

// The number that the message of `code` shows, from its row of the error
// table (6100 to 6776).
std::int32_t shown_number(ErrorCode code);
// The one fixed message text of `code`.
std::string_view message_text(ErrorCode code);

// A raised error, carried from the raise to the exit path (or to the
// close-down's recovery point), which writes its message.
struct RuntimeError {
  ErrorCode code;
  ErrorContext context;
  std::string_view unit_name;  // "CON" for statement contexts, empty for general

  std::int32_t number() const { return shown_number(code); }
};

// Raises `code` in `context`: never returns to its caller. Whoever receives
// the error writes its message and ends the run with status 1 (see
// run_console_program in console_unit.h). A statement's own errors are raised
// by raise_statement_error (layer_state.h).
[[noreturn]] void raise_runtime_error(ErrorCode code, ErrorContext context);

}  // namespace matris

#endif  // MATRIS_CONSOLE_RUNTIME_ERROR_H_
