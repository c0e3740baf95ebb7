#include "console/integer_text.h"

#include <algorithm>
#include <cstddef>

#include "console/fast_paths.h"
#include "console/record_block.h"

namespace matris {
namespace {

using decimal_rule::kLargest;
constexpr std::uint64_t kLargestUnsigned = 4294967295;

// The digit of a based number that `c` stands for; 36 for none.
std::uint32_t based_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A') + 10;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a') + 10;
  return 36;
}

std::uint32_t decimal_digit(char c) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0';  // above 9: none
}

}  // namespace

void IntegerText::decide(ConversionStatus status) {
  phase_ = Phase::decided;
  status_ = status;
}

void IntegerText::add_decimal_digit(std::uint32_t digit) {
  if (value_ > kLargest / 10) return decide(ConversionStatus::overflow);
  value_ = value_ * 10 + digit;
  if (digits_ <= 10) ++digits_;
  if (value_ > kLargest) passed_largest();
}

void IntegerText::passed_largest() {
  // The one text beyond the largest value that stands for a number: exactly
  // "-2147483648", without a leading zero and with nothing after it.
  if (decimal_rule::in_range(negative_, digits_, value_)) {
    smallest_ = true;
    return;
  }
  decide(ConversionStatus::overflow);
}

// A character of the decimal part: the sign, the digits of the number or of
// the base, the number sign, or the NUL or Ctrl+Z that ends the number.
void IntegerText::add_decimal(char c, bool first) {
  if (smallest_) return decide(ConversionStatus::overflow);
  if (first && (c == '-' || c == '+')) {
    negative_ = c == '-';
    return;
  }
  if (c == '\0' || c == kCtrlZ) {
    phase_ = Phase::ended;
    return;
  }
  if (c == '#') {
    const std::uint64_t base = digits_ > 0 && value_ != 0 ? value_ : 16;
    if (base < 2 || base > 36) return decide(ConversionStatus::bad_base);
    base_ = static_cast<std::uint32_t>(base);
    value_ = 0;
    phase_ = Phase::based;
    return;
  }
  const std::uint32_t digit = decimal_digit(c);
  if (digit > 9) return decide(ConversionStatus::bad_character);
  add_decimal_digit(digit);
}

// A character after the number sign: a digit of the base, whose value is
// taken as 32 bits without a sign (16#FFFFFFFF is -1), but base 10 keeps to
// the signed range.
void IntegerText::add_based(char c) {
  if (c == '#') return decide(ConversionStatus::second_number_sign);
  const std::uint32_t digit = based_digit(c);
  if (digit >= base_) return decide(ConversionStatus::bad_character);
  if (value_ > kLargestUnsigned / base_) return decide(ConversionStatus::overflow);
  value_ = value_ * base_ + digit;
  if (value_ > (base_ == 10 ? kLargest : kLargestUnsigned)) decide(ConversionStatus::overflow);
}

void IntegerText::add(char c) {
  const bool first = !any_;
  any_ = true;
  if (phase_ == Phase::decimal) return add_decimal(c, first);
  if (phase_ == Phase::based) add_based(c);
}

std::size_t IntegerText::add_decimal_run(std::string_view chars) {
  std::size_t at = 0;
  const std::size_t end = chars.size();
  if (at < end && !any_ && (chars[0] == '-' || chars[0] == '+')) {
    any_ = true;
    negative_ = chars[at++] == '-';
  }
  if (phase_ != Phase::decimal || smallest_ || digits_ >= 10) return at;
  // Decimal digits, at most ten in all, in one step. Their value passes the
  // largest exactly when the rule for each digit finds it.
  const std::size_t stop = std::min<std::size_t>(end, at + 10 - digits_);
  const std::size_t digits_end = decimal_rule::fold_digits(chars, at, stop, value_);
  if (digits_end > at) {
    any_ = true;
    digits_ = static_cast<std::uint8_t>(digits_ + (digits_end - at));
    if (value_ > kLargest) passed_largest();
  }
  return digits_end;
}

void IntegerText::add(std::string_view chars) {
  if (!fast_paths()) {
    for (const char c : chars) add(c);
    return;
  }
  std::size_t at = 0;
  while (at < chars.size()) {
    // The common value: its sign and decimal digits in one step.
    const std::size_t run = add_decimal_run(chars.substr(at));
    if (run > 0) {
      at += run;
      continue;
    }
    if (phase_ == Phase::ended || phase_ == Phase::decided) {
      any_ = true;  // nothing after this can change the result
      return;
    }
    add(chars[at++]);
  }
}

Conversion text_to_int32(std::string_view text) {
  IntegerText integer;
  integer.add(text);
  return integer.result();
}

}  // namespace matris
