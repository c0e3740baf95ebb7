#include "console/input_statement.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "console/plain_lines.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"

namespace matris {
namespace {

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

std::int32_t converted_or_raise(const Conversion& conversion) {
  if (conversion.status != ConversionStatus::ok) {
    raise_statement_error(error_for(conversion.status));
  }
  return conversion.value;
}

// Within a plain value every byte but these is added to it.
constexpr auto kEndsPlainValue = [] {
  std::array<bool, 256> ends{};
  for (const char c : std::string_view("\r\n \t*,/")) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();

bool ends_plain_value(char c) { return kEndsPlainValue[static_cast<unsigned char>(c)]; }

// A byte that starts a plain value when the value is still empty.
bool starts_plain_value(char c) {
  return !ends_plain_value(c) && c != '(' && c != '\'' && c != '"';
}

}  // namespace

void InputStatement::start_statement() {
  if (input_unit().line_end_pending()) {
    write_raw(Stream::output, kLineEnd);
    reader().discard();
  }
  last_separator_ = ',';
  repeat_left_ = 0;
  ended_by_line_end_ = false;
  started_ = true;
}

// The rest of the current line consumed: the read that ends the unit's
// pending line end.
void InputStatement::finish_line() {
  reader().finish_line();
  input_unit().line_read();
}

InputStatement::Value InputStatement::current_value() const {
  if (value_.empty()) return {};
  if (form_ != Form::plain) return {Kind::text, {}};
  return {Kind::integer, value_.result()};
}

// A repeat count ends at the asterisk; the characters after it form the value
// that is repeated.
void InputStatement::start_repeat() {
  if (repeat_left_ > 0) raise_statement_error(ErrorCode::nested_repeat_count);
  const auto count = static_cast<std::uint32_t>(converted_or_raise(value_.result()));
  if (count == 0) raise_statement_error(ErrorCode::zero_repeat_count);
  repeat_left_ = count - 1;
  value_.clear();
}

// Handles one byte of a quoted value; false when the value has ended.
bool InputStatement::take_quoted(char c) {
  if (c == quote_) {
    const char after = reader().next_char();
    if (after != quote_) {
      last_separator_ = after;
      // The next value must meet the line end again.
      if (after == '\n') reader().step_back();
      return false;
    }
  }
  // A quoted value is never converted (it raises 6504 for an integer): only
  // whether it is empty counts, so its first character stands for it.
  if (value_.empty()) value_.add(c);
  return true;
}

// The bytes of a plain value that the block holds from where it stands,
// added to the value and taken at once.
void InputStatement::take_plain_run() {
  const std::string_view rest = reader().rest();
  std::size_t length = 0;
  while (length < rest.size() && !ends_plain_value(rest[length])) ++length;
  value_.add(rest.substr(0, length));
  reader().take(length);
}

// A fast path of the rule "anything else is added to the value": the byte
// just taken and every byte of the plain value after it that the block holds,
// in one step. False, having taken nothing more, without the fast paths.
bool InputStatement::add_plain_run() {
  if (!fast_paths()) return false;
  reader().step_back();  // the byte just taken is the block's, and the first of the run
  take_plain_run();
  return true;
}

// A fast path of a value's start: a plain value that the block holds, taken
// in one step before the rules see its first byte. Nothing is taken without
// the fast paths or when the block's next byte does not start a plain value.
void InputStatement::take_plain_value_in_block() {
  if (!fast_paths()) return;
  const std::string_view rest = reader().rest();
  if (!rest.empty() && starts_plain_value(rest[0])) take_plain_run();
}

// Handles one byte outside quotes; false when the value has ended.
bool InputStatement::take_plain(char c) {
  switch (c) {
    case ' ':
    case '\t':
      if (value_.empty() && repeat_left_ == 0) return true;
      if (form_ == Form::parenthesised) return true;
      last_separator_ = ' ';
      return false;
    case '(':
      if (!value_.empty()) break;
      form_ = Form::parenthesised;
      return true;
    case ')':
      if (form_ != Form::parenthesised) break;
      last_separator_ = ' ';
      return false;
    case '\'':
    case '"':
      if (!value_.empty()) break;
      form_ = Form::quoted;
      quote_ = c;
      last_separator_ = c;
      return true;
    case '*':
      start_repeat();
      return true;
    case ',':
      if (value_.empty() && last_separator_ == ' ' && repeat_left_ == 0) {
        last_separator_ = ',';  // the comma joins the blanks before it
        return true;
      }
      if (form_ == Form::parenthesised) break;
      last_separator_ = ',';
      return false;
    case '/':
      last_separator_ = '/';
      return false;
    default:
      break;
  }
  if (form_ != Form::plain || !add_plain_run()) value_.add(c);
  return true;
}

InputStatement::Value InputStatement::scan_value() {
  if (repeat_left_ > 0) {
    --repeat_left_;
    return current_value();  // the value kept from the repeat count
  }
  value_.clear();
  form_ = Form::plain;
  ended_by_line_end_ = false;
  RecordReader& in = reader();
  take_plain_value_in_block();  // the common value, already in the block
  while (true) {
    char c = in.next_char();
    if (c == '\r' || c == '\n') {
      in.step_back();
      finish_line();
      if (form_ == Form::quoted) {
        in.next_char();
        continue;
      }
      // A line end that ends a value, or the null value of a running repeat
      // count, finishes its line: the next line belongs to the next statement.
      // Inside parentheses it ends nothing: the value goes on over the next line.
      if (form_ == Form::plain && (!value_.empty() || repeat_left_ > 0)) {
        ended_by_line_end_ = true;
      }
      c = ' ';
    }
    const bool goes_on = form_ == Form::quoted ? take_quoted(c) : take_plain(c);
    if (!goes_on) return current_value();
  }
}

// A fast path of a statement's start: its first value when its line holds
// that value alone, as the rules would take it: the value converted, its line
// finished, and the line end as the separator after it. False, with nothing
// taken, without the fast paths, for any other line, a line not wholly in the
// block, or a console's line.
bool InputStatement::take_one_value_line(std::int32_t& variable) {
  if (!fast_paths() || reader().from_device()) return false;
  const std::string_view rest = reader().rest();
  const ValueLine line = value_line(rest.data(), rest.data() + rest.size());
  if (line.length == kNotPlain || line.length == kGoesOn) return false;
  reader().take(line.length);
  input_unit().line_read();
  form_ = Form::plain;
  last_separator_ = ' ';
  ended_by_line_end_ = true;
  variable = line.value;
  return true;
}

void InputStatement::begin() { started_ = false; }

void InputStatement::get_integer(std::int32_t& variable) {
  enter_statement(ErrorContext::read);
  if (!started_) {
    start_statement();
    if (take_one_value_line(variable)) return;
  }
  if (last_separator_ == '/' && repeat_left_ == 0) return;
  const Value value = scan_value();
  if (value.kind == Kind::null) return;
  if (value.kind == Kind::text) raise_statement_error(ErrorCode::quoted_value);
  variable = converted_or_raise(value.integer);
}

void InputStatement::end() {
  if (started_ && !ended_by_line_end_) finish_line();
  repeat_left_ = 0;
  started_ = false;
}

}  // namespace matris
