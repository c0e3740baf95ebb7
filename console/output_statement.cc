#include "console/output_statement.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/console_unit.h"
#include "console/output_buffer.h"
#include "console/runtime_error.h"

namespace matris {
namespace {

constexpr std::int32_t kRecordColumns = 79;
constexpr std::int32_t kIntegerField = 11;

// "00" to "99": two digits of a decimal text for each division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the text of format_integer so that it ends at `end`; returns its start.
char* write_decimal(std::int32_t value, char* end) {
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* at = end;
  while (magnitude >= 100) {
    const std::size_t pair = 2 * static_cast<std::size_t>(magnitude % 100);
    magnitude /= 100;
    *--at = kDigitPairs[pair + 1];
    *--at = kDigitPairs[pair];
  }
  if (magnitude >= 10) {
    const std::size_t pair = 2 * static_cast<std::size_t>(magnitude);
    *--at = kDigitPairs[pair + 1];
    *--at = kDigitPairs[pair];
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--at = '-';
  return at;
}

struct RecordCursor {
  std::int32_t columns_left = kRecordColumns;
  std::int32_t pending_blanks = 1;  // the control blank of the first record
  bool separator_due = false;
};

void put_characters(ConsoleUnit& unit, RecordCursor& cursor, std::string_view chars) {
  char* at = unit.buffer.data() + unit.position;
  std::memset(at, ' ', static_cast<std::size_t>(cursor.pending_blanks));
  at += cursor.pending_blanks;
  std::memcpy(at, chars.data(), chars.size());
  unit.position += cursor.pending_blanks + static_cast<std::int32_t>(chars.size());
  cursor.pending_blanks = 0;
}

void end_record(ConsoleUnit& unit) {
  if (unit.position == 0) unit.buffer[unit.position++] = ' ';
  if (unit.output_line_pending) write_raw(unit.handle, "\r\n");
  // The control blank stands for the new line and is not written.
  const std::string_view record(unit.buffer.data() + 1,
                                static_cast<std::size_t>(unit.position - 1));
  write_record(record);
  unit.position = 0;
  unit.output_line_pending = true;
}

void lay_out_integer(ConsoleUnit& unit, RecordCursor& cursor, std::int32_t value) {
  char digits[11];
  char* const end = digits + sizeof digits;
  const char* const start = write_decimal(value, end);
  const std::string_view text(start, static_cast<std::size_t>(end - start));
  const std::int32_t width = cursor.separator_due ? kIntegerField + 1 : kIntegerField;
  cursor.separator_due = true;
  cursor.pending_blanks += width - static_cast<std::int32_t>(text.size());
  if (width >= cursor.columns_left) {
    // On the new record the first blank of the field is its control blank.
    // An 11-character field after a text has no blank to spare: it gets a
    // control blank of its own, or its minus sign would take that place.
    const std::int32_t blanks = cursor.pending_blanks;
    cursor.pending_blanks = 0;
    end_record(unit);
    cursor.columns_left = kRecordColumns;
    cursor.pending_blanks = std::max(blanks, 1);
  }
  put_characters(unit, cursor, text);
  cursor.columns_left -= width;
}

void lay_out_text(ConsoleUnit& unit, RecordCursor& cursor, std::string_view text) {
  while (static_cast<std::int64_t>(text.size()) >= cursor.columns_left) {
    const auto head = static_cast<std::size_t>(cursor.columns_left);
    put_characters(unit, cursor, text.substr(0, head));
    end_record(unit);
    cursor.columns_left = kRecordColumns;
    cursor.pending_blanks = 1;
    text.remove_prefix(head);
  }
  put_characters(unit, cursor, text);
  cursor.columns_left -= static_cast<std::int32_t>(text.size());
  cursor.separator_due = false;
}

}  // namespace

std::string format_integer(std::int32_t value) {
  char digits[11];
  char* const end = digits + sizeof digits;
  return std::string(write_decimal(value, end), end);
}

IoResult write_raw(Stream to, std::string_view bytes) {
  if (bytes.empty()) return {};
  if (to == Stream::output) return write_output(bytes);
  return layer().platform->write(to, bytes);
}

void OutputStatement::begin() {
  LayerState& state = layer();
  state.items.clear();
  state.item_text.clear();
}

void OutputStatement::put_integer(std::int32_t value) {
  layer().items.push_back({false, value, 0, 0});
}

void OutputStatement::put_text(const char* characters, std::int32_t length) {
  put_text(std::string_view(characters, static_cast<std::size_t>(std::max(length, 0))));
}

void OutputStatement::put_text(std::string_view text) {
  LayerState& state = layer();
  state.items.push_back({true, 0, static_cast<std::uint32_t>(state.item_text.size()),
                         static_cast<std::uint32_t>(text.size())});
  state.item_text.append(text);
}

int OutputStatement::end() {
  LayerState& state = layer();
  state.statement_kind = ErrorContext::write;
  ConsoleUnit& unit = output_unit();
  unit.position = 0;
  unit.last_index = kRecordBufferSize - 1;
  RecordCursor cursor;
  for (const OutputItem& item : state.items) {
    if (item.is_text) {
      lay_out_text(unit, cursor,
                   std::string_view(state.item_text).substr(item.text_offset, item.text_length));
    } else {
      lay_out_integer(unit, cursor, item.value);
    }
  }
  end_record(unit);
  state.items.clear();
  state.item_text.clear();
  return 0;
}

}  // namespace matris
