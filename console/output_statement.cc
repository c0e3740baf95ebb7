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

// The count of decimal digits of `magnitude`, 1 for 0.
std::int32_t digit_count(std::uint32_t magnitude) {
  // 1233 / 4096 is just above log10(2): the digits of the highest power of
  // two at or below the magnitude, less one, then one more if it reaches the
  // next power of ten.
  const std::uint32_t odd = magnitude | 1u;  // 0 has one digit, as 1 has
  const auto bits = static_cast<std::size_t>(std::bit_width(odd));
  const std::size_t tens = (bits * 1233) >> 12;
  return static_cast<std::int32_t>(tens) + 1 - static_cast<std::int32_t>(odd < kPowersOfTen[tens]);
}

// The length of format_integer's text, so that it can be written in place.
std::int32_t decimal_length(std::int32_t value) {
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const std::int32_t digits = digit_count(magnitude);
  return value < 0 ? digits + 1 : digits;
}

// The eight decimal digits of `low` (below 100000000, leading zeros kept) as
// eight characters in one word, the first in its lowest byte: the four-digit
// halves in 32-bit lanes, their two-digit halves in 16-bit lanes, their digits
// in bytes, each division by 10000, 100 or 10 a multiplication that is exact
// in its range and cannot carry into the next lane.
std::uint64_t eight_digits(std::uint32_t low) {
  const std::uint64_t fours = (low / 10000) | (std::uint64_t{low % 10000} << 32);
  const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | ((twos - tens * 10) << 8)) | 0x3030303030303030ull;
}

// For a field's first character at position `first` (1 to 15) of 16 bytes:
// the bytes from `first` on kept, and the byte before it alone, in two words.
struct FieldMasks {
  std::uint64_t keep[2];
  std::uint64_t sign[2];
};
constexpr auto kFieldMasks = [] {
  std::array<FieldMasks, 16> masks{};
  for (std::size_t first = 1; first < 16; ++first) {
    for (std::size_t byte = 0; byte < 16; ++byte) {
      const std::uint64_t bits = std::uint64_t{0xFF} << (8 * (byte % 8));
      if (byte >= first) masks[first].keep[byte / 8] |= bits;
      if (byte + 1 == first) masks[first].sign[byte / 8] |= bits;
    }
  }
  return masks;
}();

constexpr std::uint64_t kBlanks = 0x2020202020202020ull;

// The field of `kWidth` columns (11 or 12) at `at`: blanks, then
// format_integer's text ending at the field's end, and blanks in the 16 -
// kWidth bytes after it, which the next field overwrites; all 16 in two
// stores, without a branch on the value.
template <std::int32_t kWidth>
[[gnu::always_inline]] inline void lay_out_field(char* at, std::int32_t value) {
  static_assert(kWidth == 11 || kWidth == 12);
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // The two leading digits, 0 to 42, and the eight after them.
  const std::size_t high = magnitude / 100000000;
  const std::uint64_t low = eight_digits(magnitude % 100000000);
  const std::uint64_t pair = std::uint64_t{static_cast<unsigned char>(kDigitPairs[2 * high])} |
                             std::uint64_t{static_cast<unsigned char>(kDigitPairs[2 * high + 1])}
                                 << 8;
  // The ten digits with leading zeros at [kWidth - 10, kWidth).
  constexpr int kShift = 8 * (kWidth - 10);
  std::uint64_t words[2] = {(kBlanks >> (64 - kShift)) | (pair << kShift) | (low << (kShift + 16)),
                            (low >> (64 - kShift - 16)) | (kBlanks << (kShift + 16))};
  // The leading zeros blank, and the byte before the first digit a minus
  // sign for a negative value.
  const FieldMasks& masks = kFieldMasks[static_cast<std::size_t>(kWidth - digit_count(magnitude))];
  const std::uint64_t minus = (0 - std::uint64_t{value < 0}) & 0x0D0D0D0D0D0D0D0Dull;  // '-' ^ ' '
  for (std::size_t w = 0; w < 2; ++w) {
    words[w] = ((words[w] & masks.keep[w]) | (kBlanks & ~masks.keep[w])) ^ (masks.sign[w] & minus);
  }
  std::memcpy(at, words, sizeof words);
}

// The field of `width` columns (11 or 12) at `at`, as put_integer lays it
// out, with blanks in the bytes after it up to 16.
// Inlined into each statement's loop, as when one statement had it.
[[gnu::always_inline]] inline void lay_out_field(char* at, std::int32_t width, std::int32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    if (width == kIntegerField) {
      lay_out_field<kIntegerField>(at, value);
    } else {
      lay_out_field<kIntegerField + 1>(at, value);
    }
  } else {
    std::memset(at, ' ', 16);
    write_decimal(value, at + width);
  }
}

}  // namespace

std::string format_integer(std::int32_t value) {
  char digits[11];
  char* const end = digits + sizeof digits;
  return std::string(write_decimal(value, end), end);
}

void LayerRecords::begin_statement() { enter_statement(ErrorContext::write); }

bool LayerRecords::line_end_pending() const { return output_unit().line_end_pending(); }

// In place only while gathering, which is itself a fast path.
char* LayerRecords::reserve(std::size_t bytes) { return reserve_record(bytes); }

void LayerRecords::commit(bool line_end, std::size_t length) {
  commit_record(line_end, length);
  output_unit().record_written();
}

void LayerRecords::write(bool line_end, std::string_view record) {
  write_record(line_end, record);
  output_unit().record_written();
}

void MemoryRecords::commit(bool line_end, std::size_t length) {
  space_->next += (line_end ? kLineEnd.size() : 0) + length;
  space_->line_end_pending = true;
}

void MemoryRecords::write(bool, std::string_view) {
  throw std::logic_error("a record with no room in memory");
}

template <typename Sink>
void BasicOutputStatement<Sink>::start_record() {
  length_ = -1;
  line_end_ = sink_.line_end_pending();
  char* const space = sink_.reserve(kLineEnd.size() + kColumns + kBlankBlock);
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

template <typename Sink>
void BasicOutputStatement<Sink>::end_record() {
  // The control blank stands for the new line and is not written.
  const auto length = static_cast<std::size_t>(std::max(length_, 0));
  if (in_place_) {
    sink_.commit(line_end_, length);
  } else {
    sink_.write(line_end_, std::string_view(characters_, length));
  }
}

template <typename Sink>
void BasicOutputStatement<Sink>::next_record() {
  end_record();
  start_record();
  columns_left_ = kColumns;
}

// Lays out the pending blanks; returns where the next `count` characters go.
template <typename Sink>
char* BasicOutputStatement<Sink>::make_room(std::int32_t count) {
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

template <typename Sink>
void BasicOutputStatement<Sink>::put_characters(std::string_view chars) {
  std::memcpy(make_room(static_cast<std::int32_t>(chars.size())), chars.data(), chars.size());
}

template <typename Sink>
void BasicOutputStatement<Sink>::begin() {
  sink_.begin_statement();
  columns_left_ = kColumns;
  pending_blanks_ = 1;
  separator_due_ = false;
  start_record();
}

template <typename Sink>
void BasicOutputStatement<Sink>::put_integer(std::int32_t value) {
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

template <typename Sink>
void BasicOutputStatement<Sink>::put_integers(const std::int32_t* values, std::ptrdiff_t stride,
                                              std::int32_t count) {
  if (!fast_paths()) {
    for (std::int32_t n = 0; n < count; ++n, values += stride) put_integer(*values);
    return;
  }
  std::int32_t n = 0;
  while (n < count) {
    const std::int32_t width = integer_field_width(separator_due_);
    if (length_ < 0 || pending_blanks_ != 0 || width >= columns_left_) {
      put_integer(*values);  // the record's first item, or a new record
      values += stride;
      ++n;
      continue;
    }
    // put_integer's fields after the characters so far, as many as fit the
    // record: each its blanks, then the digits that end at its end.
    const std::int32_t fields =
        width == kIntegerField ? 1 : std::min(count - n, (columns_left_ - 1) / width);
    char* at = characters_ + length_;
    for (std::int32_t k = 0; k < fields; ++k, at += width, values += stride) {
      lay_out_field(at, width, *values);
    }
    n += fields;
    length_ += fields * width;
    columns_left_ -= fields * width;
    separator_due_ = true;
  }
}

template <typename Sink>
void BasicOutputStatement<Sink>::put_text(const char* characters, std::int32_t length) {
  put_text(std::string_view(characters, static_cast<std::size_t>(std::max(length, 0))));
}

template <typename Sink>
void BasicOutputStatement<Sink>::put_text(std::string_view text) {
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

template <typename Sink>
int BasicOutputStatement<Sink>::end() {
  end_record();
  return 0;
}

template <typename Sink>
void BasicOutputStatement<Sink>::put(const RecordTemplate& record) {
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
  // Its blocks may reach past the record's end, as its blanks may.
  static_assert(RecordTemplate::kCopyBlock <= kBlankBlock);
  record.copy_characters(characters_);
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

template class BasicOutputStatement<LayerRecords>;
template class BasicOutputStatement<MemoryRecords>;

}  // namespace matris
