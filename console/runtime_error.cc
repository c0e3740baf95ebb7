/*
 * Keeps one table that ties each error code to the number and text a message shows, and throws the
 * error that carries a code to its receiver. Both lookups go through the same row search, so a
 * number and its text cannot come from different rows. The thrown value holds only the code,
 * context and unit name; its number is looked up when asked for.
 */
#include "console/runtime_error.h"

namespace matris {
namespace {

struct ErrorEntry {
  ErrorCode code;
  std::int32_t shown;
  std::string_view text;
};

// Codes and shown numbers are unrelated scales: no_temporary_memory is 178 but shows 6763, so
// neither can be computed from the other.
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

}  // namespace

std::int32_t shown_number(ErrorCode code) { return entry(code).shown; }

std::string_view message_text(ErrorCode code) { return entry(code).text; }

// A general error leaves the unit name empty; the other three contexts carry "CON", a view of a
// constant that outlives the unwinding.
void raise_runtime_error(ErrorCode code, ErrorContext context) {
  std::string_view unit_name;
  if (context != ErrorContext::general) unit_name = kConsoleUnitName;
  throw RuntimeError{code, context, unit_name};
}

}  // namespace matris
