#include "console/input_statement.h"

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/integer_text.h"
#include "console/output_statement.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"

namespace matris {
namespace {

RecordReader& reader() { return layer().reader; }

void start_statement() {
  LayerState& state = layer();
  state.statement_kind = ErrorContext::read;
  if (state.console.output_line_pending) {
    write_raw(Stream::output, "\r\n");
    reader().discard();
  }
  ValueScanner& scanner = state.scanner;
  scanner.last_separator = ',';
  scanner.repeat_left = 0;
  scanner.ended_by_line_end = false;
  scanner.started = true;
}

ErrorCode error_for(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::overflow:
      return ErrorCode::overflow;
    case ConversionStatus::second_number_sign:
      return ErrorCode::second_number_sign;
    case ConversionStatus::bad_base:
      return ErrorCode::bad_base;
    default:
      return ErrorCode::bad_character;
  }
}

std::int32_t convert_or_raise(const IntegerText& text) {
  const Conversion conversion = text.result();
  if (conversion.status != ConversionStatus::ok)
    raise_statement_error(error_for(conversion.status));
  return conversion.value;
}

// A repeat count ends at the asterisk; the characters after it form the value
// that is repeated.
void start_repeat(ValueScanner& scanner) {
  if (scanner.repeat_left > 0) raise_statement_error(ErrorCode::nested_repeat_count);
  const auto count = static_cast<std::uint32_t>(convert_or_raise(scanner.value));
  if (count == 0) raise_statement_error(ErrorCode::zero_repeat_count);
  scanner.repeat_left = count - 1;
  scanner.value.clear();
}

// Handles one byte of a quoted value; false when the value has ended.
bool take_quoted(ValueScanner& scanner, char c) {
  if (c == scanner.quote) {
    const char after = reader().next_char();
    if (after != scanner.quote) {
      scanner.last_separator = after;
      // The next value must meet the line end again.
      if (after == '\n') reader().step_back();
      return false;
    }
  }
  // A quoted value is never converted (it raises 6504 for an integer): only
  // whether it is empty counts, so its first character stands for it.
  if (scanner.value.empty()) scanner.value.add(c);
  return true;
}

// Within a plain value every byte but these is added to it.
bool ends_plain_value(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '*' || c == ',' || c == '/';
}

// Adds the rest of a plain value that the block holds in one step, instead
// of a byte at a time.
void take_rest_of_plain_value(ValueScanner& scanner) {
  const std::string_view rest = reader().rest();
  std::size_t length = 0;
  while (length < rest.size() && !ends_plain_value(rest[length])) ++length;
  scanner.value.add(rest.substr(0, length));
  reader().take(length);
}

// Handles one byte outside quotes; false when the value has ended.
bool take_plain(ValueScanner& scanner, char c) {
  switch (c) {
    case ' ':
    case '\t':
      if (scanner.value.empty() && scanner.repeat_left == 0) return true;
      if (scanner.form == ValueForm::parenthesised) return true;
      scanner.last_separator = ' ';
      return false;
    case '(':
      if (!scanner.value.empty()) break;
      scanner.form = ValueForm::parenthesised;
      return true;
    case ')':
      if (scanner.form != ValueForm::parenthesised) break;
      scanner.last_separator = ' ';
      return false;
    case '\'':
    case '"':
      if (!scanner.value.empty()) break;
      scanner.form = ValueForm::quoted;
      scanner.quote = c;
      scanner.last_separator = c;
      return true;
    case '*':
      start_repeat(scanner);
      return true;
    case ',':
      if (scanner.value.empty() && scanner.last_separator == ' ' && scanner.repeat_left == 0) {
        scanner.last_separator = ',';  // the comma joins the blanks before it
        return true;
      }
      if (scanner.form == ValueForm::parenthesised) break;
      scanner.last_separator = ',';
      return false;
    case '/':
      scanner.last_separator = '/';
      return false;
    default:
      break;
  }
  scanner.value.add(c);
  if (kFastPaths && scanner.form == ValueForm::plain) take_rest_of_plain_value(scanner);
  return true;
}

// The common line, a sign and digits and the line end, all in the block:
// taken as the scanning rules would take it, without going byte by byte.
// Otherwise false, with the sign and digits it starts with, if any, taken as
// the start of a plain value, as the rules would take them too.
bool take_line_of_one_value(ValueScanner& scanner) {
  const std::string_view rest = reader().rest();
  std::size_t length = 0;
  if (length < rest.size() && (rest[length] == '-' || rest[length] == '+')) ++length;
  const std::size_t digits = length;
  while (length < rest.size() && static_cast<unsigned char>(rest[length] - '0') <= 9) ++length;
  scanner.value.add(rest.substr(0, length));
  reader().take(length);
  if (length == digits || length == rest.size()) return false;
  if (rest[length] != '\n' && rest[length] != '\r') return false;
  reader().finish_line();
  scanner.ended_by_line_end = true;
  scanner.last_separator = ' ';
  return true;
}

}  // namespace

bool scan_value() {
  ValueScanner& scanner = layer().scanner;
  if (scanner.repeat_left > 0) {
    --scanner.repeat_left;
    return !scanner.value.empty();
  }
  scanner.value.clear();
  scanner.form = ValueForm::plain;
  scanner.ended_by_line_end = false;
  if (kFastPaths && take_line_of_one_value(scanner)) return true;
  while (true) {
    char c = reader().next_char();
    if (c == '\r' || c == '\n') {
      reader().step_back();
      reader().finish_line();
      if (scanner.form == ValueForm::quoted) {
        reader().next_char();
        continue;
      }
      // A line end that ends a value, or the null value of a running repeat
      // count, finishes its line: the next line belongs to the next statement.
      // Inside parentheses it ends nothing: the value goes on over the next line.
      if (scanner.form == ValueForm::plain && (!scanner.value.empty() || scanner.repeat_left > 0)) {
        scanner.ended_by_line_end = true;
      }
      c = ' ';
    }
    const bool goes_on =
        scanner.form == ValueForm::quoted ? take_quoted(scanner, c) : take_plain(scanner, c);
    if (!goes_on) return !scanner.value.empty();
  }
}

void InputStatement::begin() { layer().scanner.started = false; }

void InputStatement::get_integer(std::int32_t& variable) {
  LayerState& state = layer();
  state.statement_kind = ErrorContext::read;
  if (!state.scanner.started) start_statement();
  ValueScanner& scanner = state.scanner;
  if (scanner.last_separator == '/' && scanner.repeat_left == 0) return;
  if (!scan_value()) return;
  if (scanner.form != ValueForm::plain) raise_statement_error(ErrorCode::quoted_value);
  variable = convert_or_raise(scanner.value);
}

void InputStatement::end() {
  ValueScanner& scanner = layer().scanner;
  if (scanner.started && !scanner.ended_by_line_end) reader().finish_line();
  scanner.repeat_left = 0;
  scanner.started = false;
}

}  // namespace matris
