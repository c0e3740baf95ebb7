#include "console/output_statement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "console/standard_output.h"

namespace matris {
namespace {

constexpr std::int32_t kIntegerField = 11;

// The columns of an integer's field: 11, and one more for the blank that
// separates it from an integer right before it.
constexpr std::int32_t integer_field_width(bool after_integer) {
  return after_integer ? kIntegerField + 1 : kIntegerField;
}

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

}  // namespace

std::string format_integer(std::int32_t value) {
  char digits[11];
  char* const end = digits + sizeof digits;
  return std::string(write_decimal(value, end), end);
}

void OutputStatement::start_record() {
  length_ = -1;
  if (space_ != nullptr) {
    line_end_ = space_->line_end_pending;
    in_place_ = true;
    characters_ = space_->next;
    if (line_end_) {
      std::memcpy(characters_, kLineEnd.data(), kLineEnd.size());
      characters_ += kLineEnd.size();
    }
    return;
  }
  line_end_ = output_unit().line_end_pending();
  // In place only while gathering, which is itself a fast path.
  char* const space = reserve_record(kLineEnd.size() + kColumns + kBlankBlock);
  in_place_ = space != nullptr;
  if (!in_place_) {
    record_[0] = ' ';
    characters_ = record_.data() + 1;
    return;
  }
  characters_ = space;
  if (line_end_) {
    std::memcpy(space, kLineEnd.data(), kLineEnd.size());
    characters_ += kLineEnd.size();
  }
}

void OutputStatement::end_record() {
  // The control blank stands for the new line and is not written.
  const auto length = static_cast<std::size_t>(std::max(length_, 0));
  if (space_ != nullptr) {
    space_->next = characters_ + length;
    space_->line_end_pending = true;
    return;
  }
  if (in_place_) {
    commit_record(line_end_, length);
  } else {
    write_record(line_end_, std::string_view(characters_, length));
  }
  output_unit().record_written();
}

void OutputStatement::next_record() {
  end_record();
  start_record();
  columns_left_ = kColumns;
}

// Lays out the pending blanks; returns where the next `count` characters go.
char* OutputStatement::make_room(std::int32_t count) {
  std::int32_t blanks = pending_blanks_;
  if (length_ < 0) {
    // A record always starts with a blank, and its first is the control blank.
    length_ = 0;
    --blanks;
  }
  char* const at = characters_ + length_;
  std::memset(at, ' ', kBlankBlock);
  length_ += blanks + count;
  pending_blanks_ = 0;
  return at + blanks;
}

void OutputStatement::put_characters(std::string_view chars) {
  std::memcpy(make_room(static_cast<std::int32_t>(chars.size())), chars.data(), chars.size());
}

void OutputStatement::begin() {
  if (space_ == nullptr) enter_statement(ErrorContext::write);
  columns_left_ = kColumns;
  pending_blanks_ = 1;
  separator_due_ = false;
  start_record();
}

void OutputStatement::put_integer(std::int32_t value) {
  const std::int32_t length = decimal_length(value);
  const std::int32_t width = integer_field_width(separator_due_);
  separator_due_ = true;
  pending_blanks_ += width - length;
  if (width >= columns_left_) {
    // On the new record the first blank of the field is its control blank.
    // An 11-character field after a text has no blank to spare: it gets a
    // control blank of its own, or its minus sign would take that place.
    const std::int32_t blanks = pending_blanks_;
    pending_blanks_ = 0;
    next_record();
    pending_blanks_ = std::max(blanks, 1);
  }
  write_decimal(value, make_room(length) + length);
  columns_left_ -= width;
}

void OutputStatement::put_integers(const std::int32_t* values, std::ptrdiff_t stride,
                                   std::int32_t count) {
  if (!fast_paths()) {
    for (std::int32_t n = 0; n < count; ++n, values += stride) put_integer(*values);
    return;
  }
  for (std::int32_t n = 0; n < count; ++n, values += stride) {
    const std::int32_t width = integer_field_width(separator_due_);
    if (length_ < 0 || pending_blanks_ != 0 || width >= columns_left_) {
      put_integer(*values);  // the record's first item, or a new record
      continue;
    }
    // put_integer's field after the characters so far: blanks, then the
    // digits that end at the field's end.
    char* const at = characters_ + length_;
    std::memset(at, ' ', kBlankBlock);
    write_decimal(*values, at + width);
    length_ += width;
    columns_left_ -= width;
    separator_due_ = true;
  }
}

void OutputStatement::put_text(const char* characters, std::int32_t length) {
  put_text(std::string_view(characters, static_cast<std::size_t>(std::max(length, 0))));
}

void OutputStatement::put_text(std::string_view text) {
  while (static_cast<std::int64_t>(text.size()) >= columns_left_) {
    const auto head = static_cast<std::size_t>(columns_left_);
    put_characters(text.substr(0, head));
    next_record();
    pending_blanks_ = 1;
    text.remove_prefix(head);
  }
  put_characters(text);
  columns_left_ -= static_cast<std::int32_t>(text.size());
  separator_due_ = false;
}

int OutputStatement::end() {
  end_record();
  return 0;
}

void OutputStatement::put(const RecordTemplate& record) {
  if (!fast_paths()) {
    begin();
    for (std::size_t k = 0; k < record.count_; ++k) {
      const RecordTemplate::Item& item = record.items_[k];
      if (item.is_integer) {
        put_integer(record.values_[k]);
      } else {
        put_text(record.characters().substr(item.start, item.end - item.start));
      }
    }
    end();
    return;
  }
  begin();
  std::memcpy(characters_, record.characters_.data(), record.length_);
  length_ = static_cast<std::int32_t>(record.length_);
  end();
}

RecordTemplate& RecordTemplate::text(std::string_view text) {
  if (text.size() > kCapacity - length_ || count_ == kMaxItems) {
    throw std::logic_error("a template of one record");
  }
  std::memcpy(characters_.data() + length_, text.data(), text.size());
  items_[count_++] = {length_, length_ + text.size(), false};
  length_ += text.size();
  return *this;
}

RecordTemplate& RecordTemplate::integer() {
  const bool after_integer = count_ > 0 && items_[count_ - 1].is_integer;
  const auto width = static_cast<std::size_t>(integer_field_width(after_integer));
  if (width > kCapacity - length_ || count_ == kMaxItems) {
    throw std::logic_error("a template of one record");
  }
  std::memset(characters_.data() + length_, ' ', width);
  items_[count_] = {length_, length_ + width, true};
  fields_[integers_++] = count_++;
  length_ += width;
  set_integer(integers_ - 1, 0);
  return *this;
}

void RecordTemplate::set_integer(std::size_t index, std::int32_t value) {
  const std::size_t item = fields_[index];
  values_[item] = value;
  char* const end = characters_.data() + items_[item].end;
  std::memset(end - kIntegerField, ' ', kIntegerField);  // the longest text fills it
  write_decimal(value, end);
}

}  // namespace matris
