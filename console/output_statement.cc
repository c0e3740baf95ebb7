#include "console/output_statement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/console_unit.h"
#include "console/fast_paths.h"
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

// 10 to the power of each index.
constexpr std::array<std::uint32_t, 10> kPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The length of format_integer's text, so that it can be written in place.
std::int32_t decimal_length(std::int32_t value) {
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // 1233 / 4096 is just above log10(2): the digits of the highest power of
  // two at or below the magnitude, less one, then one more if it reaches the
  // next power of ten.
  const std::uint32_t odd = magnitude | 1u;  // 0 has one digit, as 1 has
  const auto bits = static_cast<std::size_t>(std::bit_width(odd));
  const std::size_t tens = (bits * 1233) >> 12;
  const std::int32_t digits =
      static_cast<std::int32_t>(tens) + 1 - static_cast<std::int32_t>(odd < kPowersOfTen[tens]);
  return value < 0 ? digits + 1 : digits;
}

constexpr std::size_t kLineEnd = 2;
// The blanks before an item are at most a field of 12 columns: they are
// written as one block of this size, and the characters after them overwrite
// the rest, so room for them is kept after the longest record.
constexpr std::int32_t kBlankBlock = 16;

// A record being laid out: straight into the gathered output when the
// longest record and its line end fit there, so that it is copied once, and
// otherwise in the unit's record buffer.
struct RecordCursor {
  std::array<char, kRecordBufferSize> record;  // the record when it is not laid out in place
  bool in_place = false;
  bool line_end = false;       // in place: the pending line end stands before the characters
  char* characters = nullptr;  // where the character after the control blank goes
  std::int32_t length = -1;    // characters after the control blank; -1: not even that yet
  std::int32_t columns_left = kRecordColumns;
  std::int32_t pending_blanks = 1;  // the control blank of the first record
  bool separator_due = false;
};

void start_record(ConsoleUnit& unit, RecordCursor& cursor) {
  cursor.length = -1;
  char* const space = kFastPaths ? gather_space(kLineEnd + kRecordColumns + kBlankBlock) : nullptr;
  cursor.in_place = space != nullptr;
  if (!cursor.in_place) {
    cursor.record[0] = ' ';
    cursor.characters = cursor.record.data() + 1;
    return;
  }
  cursor.line_end = unit.output_line_pending;
  cursor.characters = space;
  if (cursor.line_end) {
    space[0] = '\r';
    space[1] = '\n';
    cursor.characters += kLineEnd;
  }
}

// Lays out the pending blanks; returns where the next `count` characters go.
char* make_room(RecordCursor& cursor, std::int32_t count) {
  std::int32_t blanks = cursor.pending_blanks;
  if (cursor.length < 0) {
    // A record always starts with a blank, and its first is the control blank.
    cursor.length = 0;
    --blanks;
  }
  char* const at = cursor.characters + cursor.length;
  std::memset(at, ' ', kBlankBlock);
  cursor.length += blanks + count;
  cursor.pending_blanks = 0;
  return at + blanks;
}

void put_characters(RecordCursor& cursor, std::string_view chars) {
  std::memcpy(make_room(cursor, static_cast<std::int32_t>(chars.size())), chars.data(),
              chars.size());
}

void end_record(ConsoleUnit& unit, RecordCursor& cursor) {
  // The control blank stands for the new line and is not written.
  const auto length = static_cast<std::size_t>(std::max(cursor.length, 0));
  if (cursor.in_place) {
    gathered_in_place(cursor.line_end ? kLineEnd : 0, length);
  } else {
    if (unit.output_line_pending) write_raw(Stream::output, "\r\n");
    write_record(std::string_view(cursor.characters, length));
  }
  unit.output_line_pending = true;
}

void next_record(ConsoleUnit& unit, RecordCursor& cursor) {
  end_record(unit, cursor);
  start_record(unit, cursor);
  cursor.columns_left = kRecordColumns;
}

void lay_out_integer(ConsoleUnit& unit, RecordCursor& cursor, std::int32_t value) {
  const std::int32_t length = decimal_length(value);
  const std::int32_t width = cursor.separator_due ? kIntegerField + 1 : kIntegerField;
  cursor.separator_due = true;
  cursor.pending_blanks += width - length;
  if (width >= cursor.columns_left) {
    // On the new record the first blank of the field is its control blank.
    // An 11-character field after a text has no blank to spare: it gets a
    // control blank of its own, or its minus sign would take that place.
    const std::int32_t blanks = cursor.pending_blanks;
    cursor.pending_blanks = 0;
    next_record(unit, cursor);
    cursor.pending_blanks = std::max(blanks, 1);
  }
  write_decimal(value, make_room(cursor, length) + length);
  cursor.columns_left -= width;
}

void lay_out_text(ConsoleUnit& unit, RecordCursor& cursor, std::string_view text) {
  while (static_cast<std::int64_t>(text.size()) >= cursor.columns_left) {
    const auto head = static_cast<std::size_t>(cursor.columns_left);
    put_characters(cursor, text.substr(0, head));
    next_record(unit, cursor);
    cursor.pending_blanks = 1;
    text.remove_prefix(head);
  }
  put_characters(cursor, text);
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

void OutputStatement::begin() { layer().items.used = 0; }

void OutputStatement::put_integer(std::int32_t value) {
  char* const at = layer().items.take(ItemArea::kHead);
  at[0] = ItemArea::kInteger;
  std::memcpy(at + 1, &value, sizeof value);
}

void OutputStatement::put_text(const char* characters, std::int32_t length) {
  put_text(std::string_view(characters, static_cast<std::size_t>(std::max(length, 0))));
}

void OutputStatement::put_text(std::string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  char* const at = layer().items.take(ItemArea::kHead + text.size());
  at[0] = ItemArea::kText;
  std::memcpy(at + 1, &length, sizeof length);
  if (!text.empty()) std::memcpy(at + ItemArea::kHead, text.data(), text.size());
}

int OutputStatement::end() {
  LayerState& state = layer();
  state.statement_kind = ErrorContext::write;
  ConsoleUnit& unit = output_unit();
  RecordCursor cursor;
  start_record(unit, cursor);
  const char* at = state.items.bytes.get();
  const char* const end = at + state.items.used;
  while (at < end) {
    std::uint32_t word = 0;
    std::memcpy(&word, at + 1, sizeof word);
    if (at[0] == ItemArea::kText) {
      lay_out_text(unit, cursor, std::string_view(at + ItemArea::kHead, word));
      at += ItemArea::kHead + word;
    } else {
      lay_out_integer(unit, cursor, static_cast<std::int32_t>(word));
      at += ItemArea::kHead;
    }
  }
  end_record(unit, cursor);
  state.items.used = 0;
  return 0;
}

}  // namespace matris
