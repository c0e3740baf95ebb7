#include "console/runtime_error.h"

#include <cstdlib>
#include <string>

#include "console/console_unit.h"
#include "console/standard_output.h"

namespace matris {
namespace {

struct ErrorEntry {
  ErrorCode code;
  std::int32_t shown;
  std::string_view text;
};

constexpr ErrorEntry kErrors[] = {
    {ErrorCode::overflow, 6100, "integer overflow in a typed value"},
    {ErrorCode::bad_character, 6101, "invalid character in a typed value"},
    {ErrorCode::second_number_sign, 6302, "second number sign in a based value"},
    {ErrorCode::bad_base, 6303, "base of a based value is not 2 to 36"},
    {ErrorCode::line_too_long, 6407, "typed line longer than 130 characters"},
    {ErrorCode::access_denied, 6421, "access to the output device denied"},
    {ErrorCode::disk_full, 6422, "no room left on the output device"},
    {ErrorCode::read_failed, 6500, "reading standard input failed"},
    {ErrorCode::end_of_input, 6501,
     "end of input: a value, or the reply line of the closing pause, was still wanted"},
    {ErrorCode::zero_repeat_count, 6502, "repeat count is zero or missing"},
    {ErrorCode::nested_repeat_count, 6503, "repeat count while another one runs"},
    {ErrorCode::quoted_value, 6504, "quoted or parenthesised value for an integer"},
    {ErrorCode::no_console_memory, 6700, "not enough memory for the console"},
    {ErrorCode::no_temporary_memory, 6763, "not enough memory for the product temporary"},
    {ErrorCode::no_matrix_memory, 6773,
     "not enough memory for a matrix (it must also stay under 4 GiB)"},
    {ErrorCode::matrix_not_allocated, 6776, "release of a matrix that is not allocated"},
};

const ErrorEntry& entry(ErrorCode code) {
  for (const ErrorEntry& e : kErrors) {
    if (e.code == code) return e;
  }
  return kErrors[0];  // every enumerator has a row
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

std::int32_t shown_number(ErrorCode code) { return entry(code).shown; }

std::string_view message_text(ErrorCode code) { return entry(code).text; }

void raise_runtime_error(ErrorCode code, ErrorContext context) {
  std::string_view unit_name;
  if (context != ErrorContext::general) unit_name = layer().console.name;
  throw RuntimeError{code, context, unit_name};
}

void raise_statement_error(ErrorCode code) { raise_runtime_error(code, layer().statement_kind); }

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
  output_due(OutputDue::end_of_run);  // gathered records that fail would have ended the run first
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
  state.platform->exit_process(3);
  std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace matris
