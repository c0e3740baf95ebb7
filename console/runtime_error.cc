/*
 * Maps an error code to the number and text its message shows, and throws the error that carries
 * the code. Number and text come from one constant table through the same search, so they cannot
 * come from different rows. Raising does not consult the table: the thrown object holds the code,
 * and its number() looks up the shown number when called.
 */
#include "console/runtime_error.h"

namespace matris {
namespace {

struct ErrorEntry {
  ErrorCode code;
  std::int32_t shown;
  std::string_view text;
};

// The input errors' texts say what was wanted where the user can give it,
// and each keeps within a line of the console with the frame's "- ".
constexpr ErrorEntry kErrors[] = {
    {ErrorCode::overflow, 6100,
     "value out of range; wanted a whole number from -2147483648 to 2147483647"},
    {ErrorCode::bad_character, 6101,
     "invalid character in a value; wanted a number such as 42, -7 or 16#FF"},
    {ErrorCode::second_number_sign, 6302,
     "second number sign in a based value; wanted one, as in 16#FF"},
    {ErrorCode::bad_base, 6303,
     "bad base in a based value; wanted a base from 2 to 36, as in 2#101 or 16#FF"},
    {ErrorCode::line_too_long, 6407,
     "typed line too long; wanted a line of 130 characters at most"},
    {ErrorCode::access_denied, 6421, "access to the output device denied"},
    {ErrorCode::disk_full, 6422, "no room left on the output device"},
    {ErrorCode::read_failed, 6500, "reading standard input failed"},
    {ErrorCode::end_of_input, 6501,
     "end of input; wanted a value, or the reply line of the closing pause"},
    {ErrorCode::zero_repeat_count, 6502,
     "repeat count zero or missing; wanted a count of 1 or more, as in 2*5"},
    {ErrorCode::nested_repeat_count, 6503,
     "repeat count while another runs; wanted one count to a value, as in 2*5"},
    {ErrorCode::quoted_value, 6504,
     "quoted or parenthesised value for an integer; wanted a plain number"},
    {ErrorCode::no_console_memory, 6700, "not enough memory for the console"},
    {ErrorCode::no_temporary_memory, 6763, "not enough memory for the product temporary"},
    {ErrorCode::no_matrix_memory, 6773,
     "not enough memory for a matrix (it must also stay under 4 GiB)"},
    {ErrorCode::matrix_not_allocated, 6776, "release of a matrix that is not allocated"},
};

// Compares codes instead of indexing, because the enumerators' values have gaps: no_matrix_memory
// is 188 and its row shows 6773. A new enumerator needs a row, or it would show 6100 with the
// overflow text.
const ErrorEntry& entry(ErrorCode code) {
  for (const ErrorEntry& e : kErrors) {
    if (e.code == code) return e;
  }
  return kErrors[0];  // every enumerator has a row
}

}  // namespace

std::int32_t shown_number(ErrorCode code) { return entry(code).shown; }

std::string_view message_text(ErrorCode code) { return entry(code).text; }

// The unit name stays empty for the general context and is "CON" for read, write and close. It
// views a constant, so it remains valid while the exception unwinds the stack.
void raise_runtime_error(ErrorCode code, ErrorContext context) {
  std::string_view unit_name;
  if (context != ErrorContext::general) unit_name = kConsoleUnitName;
  throw RuntimeError{code, context, unit_name};
}

}  // namespace matris
