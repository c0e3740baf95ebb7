#include "console/input_statement.h"

#include <optional>
#include <span>
#include <utility>

#include "console/console_unit.h"
#include "console/output_buffer.h"
#include "console/output_statement.h"
#include "console/runtime_error.h"

namespace matris {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kQuotedValueLimit = 4;  // the size of an integer item

ConsoleUnit& input_unit() { return layer().console; }

// next_char, inline for the scanning loop: most bytes are already in the block.
inline char take_char() {
  ConsoleUnit& unit = input_unit();
  if (unit.position > unit.last_index) return fill_record_buffer();
  return unit.buffer[static_cast<std::size_t>(unit.position++)];
}

// The common value: a sign and at most ten decimal digits, converted at once
// ("-2147483648" among them); anything else takes the general rules of
// text_to_int32.
std::optional<Conversion> short_decimal(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(c)) - '0';
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > (negative ? 2147483648u : 2147483647u)) {
    return Conversion{0, ConversionStatus::overflow};
  }
  const auto bits = static_cast<std::uint32_t>(value);
  return Conversion{static_cast<std::int32_t>(negative ? 0u - bits : bits), ConversionStatus::ok};
}

// A pipe may deliver a line in pieces: read on into the same block until it
// ends in LF, is full, or the input ends.
IoResult read_block(ConsoleUnit& unit) {
  Platform& platform = *layer().platform;
  std::span<char> buffer(unit.buffer);
  IoResult result = platform.read(Stream::input, buffer);
  if (layer().input_is_device || result.failure != IoFailure::none) return result;
  while (result.bytes < buffer.size() && buffer[result.bytes - 1] != '\n') {
    const IoResult more = platform.read(Stream::input, buffer.subspan(result.bytes));
    if (more.failure == IoFailure::end_of_input) break;
    if (more.failure != IoFailure::none) return {result.bytes, IoFailure::other};
    result.bytes += more.bytes;
  }
  return result;
}

void start_statement() {
  LayerState& state = layer();
  state.statement_kind = ErrorContext::read;
  ConsoleUnit& unit = input_unit();
  if (!state.console_output) unit.handle = Stream::input;
  if (unit.output_line_pending) {
    write_raw(Stream::output, "\r\n");
    unit.position = 0;
    unit.last_index = -1;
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

std::int32_t convert_or_raise(std::string_view text) {
  const Conversion conversion = text_to_int32(text);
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
    const char after = take_char();
    if (after != scanner.quote) {
      scanner.last_separator = after;
      // The next value must meet the line end again.
      if (after == '\n') --input_unit().position;
      return false;
    }
  }
  if (scanner.value.size() < kQuotedValueLimit) scanner.value += c;
  return true;
}

// Within a plain value every byte but these is added to it.
bool ends_plain_value(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '*' || c == ',' || c == '/';
}

// Adds the rest of a plain value that the block holds in one step, instead
// of a byte at a time.
void take_rest_of_plain_value(ValueScanner& scanner) {
  ConsoleUnit& unit = input_unit();
  const char* const start = unit.buffer.data() + unit.position;
  const char* const end = unit.buffer.data() + unit.last_index + 1;
  const char* at = start;
  while (at < end && !ends_plain_value(*at)) ++at;
  scanner.value.append(start, at);
  unit.position += static_cast<std::int32_t>(at - start);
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
  scanner.value += c;
  if (scanner.form == ValueForm::plain) take_rest_of_plain_value(scanner);
  return true;
}

// The common line, a sign and digits and the line end, all in the block:
// taken as the scanning rules would take it, without going byte by byte.
// Otherwise false, with the sign and digits it starts with, if any, taken as
// the start of a plain value, as the rules would take them too.
bool take_line_of_one_value(ValueScanner& scanner) {
  ConsoleUnit& unit = input_unit();
  const char* const start = unit.buffer.data() + unit.position;
  const char* const end = unit.buffer.data() + unit.last_index + 1;
  const char* at = start;
  if (at < end && (*at == '-' || *at == '+')) ++at;
  const char* const digits = at;
  while (at < end && static_cast<unsigned char>(*at - '0') <= 9) ++at;
  const std::string_view text(start, static_cast<std::size_t>(at - start));
  scanner.value.assign(text);
  unit.position += static_cast<std::int32_t>(text.size());
  if (at == digits || at == end || (*at != '\n' && *at != '\r')) return false;
  if (const std::optional<Conversion> plain = short_decimal(text)) {
    if (plain->status == ConversionStatus::ok) scanner.converted = plain->value;
  }
  finish_line();
  scanner.ended_by_line_end = true;
  scanner.last_separator = ' ';
  return true;
}

}  // namespace

Conversion text_to_int32(std::string_view text) {
  // The exact text "-2147483648" is taken here too.
  if (const std::optional<Conversion> plain = short_decimal(text)) return *plain;
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  std::uint64_t value = 0;
  bool any_digit = false;
  std::uint64_t base = 0;  // 0 while in the decimal part
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (base == 0) {
      if (c == '\0' || c == kCtrlZ) break;
      if (c == '#') {
        base = any_digit && value != 0 ? value : 16;
        if (base < 2 || base > 36) return {0, ConversionStatus::bad_base};
        value = 0;
        continue;
      }
      if (c < '0' || c > '9') return {0, ConversionStatus::bad_character};
      if (value > 214748364) return {0, ConversionStatus::overflow};
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 2147483647) return {0, ConversionStatus::overflow};
      any_digit = true;
      continue;
    }
    if (c == '#') return {0, ConversionStatus::second_number_sign};
    std::uint64_t digit = 36;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
    if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint64_t>(c - 'A') + 10;
    if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a') + 10;
    if (digit >= base) return {0, ConversionStatus::bad_character};
    if (value > 4294967295u / base) return {0, ConversionStatus::overflow};
    value = value * base + digit;
    if (value > (base == 10 ? 2147483647u : 4294967295u)) return {0, ConversionStatus::overflow};
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return {static_cast<std::int32_t>(bits), ConversionStatus::ok};
}

char next_char() { return take_char(); }

char fill_record_buffer() {
  ConsoleUnit& unit = input_unit();
  flush_before_read();
  const IoResult result = read_block(unit);
  const auto n = static_cast<std::int32_t>(result.bytes);
  unit.position = 0;
  unit.last_index = n - 1;
  if (result.failure == IoFailure::other) raise_statement_error(ErrorCode::read_failed);
  auto& buffer = unit.buffer;
  if (n == 0) {
    // A last line that filled its block whole is completed by a block of its
    // own; the end of the input shows at the read after it.
    if (!std::exchange(unit.line_end_owed, false)) raise_statement_error(ErrorCode::end_of_input);
    buffer[0] = '\n';
    unit.last_index = 0;
    unit.position = 1;
    return '\n';
  }
  unit.line_end_owed = false;
  if (n < kRecordBufferSize && buffer[static_cast<std::size_t>(n - 1)] != '\n') {
    buffer[static_cast<std::size_t>(n)] = '\n';  // completes a last line without a line end
    unit.last_index = n;
  }
  if (n == kRecordBufferSize && buffer[kRecordBufferSize - 1] != '\n') {
    if (layer().input_is_device) {
      // The rest of the line is not the shell's next command.
      layer().platform->discard_typed_input();
      raise_statement_error(ErrorCode::line_too_long);
    }
    unit.line_end_owed = true;
  }
  if (n > 2 && buffer[static_cast<std::size_t>(n - 3)] == kCtrlZ) {
    raise_statement_error(ErrorCode::end_of_input);
  }
  unit.position = 1;
  return buffer[0];
}

void finish_line() {
  ConsoleUnit& unit = input_unit();
  if (layer().input_is_device) {
    // A console line is read whole; dropping it is emptying the buffer.
    if (unit.position == 0 && unit.last_index == -1) fill_record_buffer();
    unit.position = 0;
    unit.last_index = -1;
  } else {
    while (take_char() != '\n') {
    }
  }
  unit.output_line_pending = false;
}

bool scan_value() {
  ValueScanner& scanner = layer().scanner;
  if (scanner.repeat_left > 0) {
    --scanner.repeat_left;
    return !scanner.value.empty();
  }
  scanner.value.clear();
  scanner.form = ValueForm::plain;
  scanner.ended_by_line_end = false;
  scanner.converted.reset();
  if (take_line_of_one_value(scanner)) return true;
  while (true) {
    char c = take_char();
    if (c == '\r' || c == '\n') {
      --input_unit().position;
      finish_line();
      if (scanner.form == ValueForm::quoted) {
        take_char();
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
  if (scanner.converted) {
    variable = *scanner.converted;
    return;
  }
  if (scanner.form != ValueForm::plain) raise_statement_error(ErrorCode::quoted_value);
  variable = convert_or_raise(scanner.value);
}

void InputStatement::end() {
  ValueScanner& scanner = layer().scanner;
  if (scanner.started && !scanner.ended_by_line_end) finish_line();
  scanner.repeat_left = 0;
  scanner.started = false;
}

}  // namespace matris
