// The text of a typed value turned into a 32-bit integer: an optional sign and
// decimal digits, or a based number such as 16#FF. The text is taken a piece
// at a time and only what can still change the result is kept, so that a
// value of any length costs the same few bytes.
#ifndef MATRIS_CONSOLE_INTEGER_TEXT_H_
#define MATRIS_CONSOLE_INTEGER_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace matris {

enum class ConversionStatus { ok, overflow, second_number_sign, bad_base, bad_character };

struct Conversion {
  std::int32_t value = 0;
  ConversionStatus status = ConversionStatus::ok;
  bool operator==(const Conversion&) const = default;
};

// A value's text, taken character by character. result() is what the
// conversion of the whole text taken so far gives; the first character that
// decides an error decides it for good, as the conversion stops there.
class IntegerText {
 public:
  // Back to the empty text.
  void clear() { *this = IntegerText{}; }
  void add(char c);
  // The same as add for each character in turn.
  void add(std::string_view chars);

  // The decimal run at the start of `chars`, taken in one step as add takes
  // it: the sign of an empty text, then decimal digits up to ten in all.
  // Returns the count of characters taken; they may be none.
  std::size_t add_decimal_run(std::string_view chars);

  bool empty() const { return !any_; }
  // Whether a decimal digit of the number (not of a base) was taken.
  bool has_digits() const { return digits_ > 0; }
  Conversion result() const;

 private:
  enum class Phase : std::uint8_t {
    decimal,  // the sign, then decimal digits (of the number or of a base)
    based,    // after the number sign: digits of the base
    ended,    // a NUL or Ctrl+Z ended the number; the rest does not count
    decided,  // an error is the result whatever follows
  };

  static constexpr std::uint64_t kLargest = 2147483647;

  void add_decimal(char c, bool first);
  void add_based(char c);
  void add_decimal_digit(std::uint32_t digit);
  void passed_largest();
  void decide(ConversionStatus status);

  std::uint64_t value_ = 0;  // at most 4294967295
  std::uint32_t base_ = 0;   // 0 in the decimal part
  Phase phase_ = Phase::decimal;
  ConversionStatus status_ = ConversionStatus::ok;
  bool any_ = false;  // a character was taken
  bool negative_ = false;
  std::uint8_t digits_ = 0;  // decimal digits so far, counted up to 10
  bool smallest_ = false;    // the text so far is exactly "-2147483648"
};

inline Conversion IntegerText::result() const {
  if (phase_ == Phase::decided) return {0, status_};
  auto bits = static_cast<std::uint32_t>(value_);
  if (negative_) bits = 0u - bits;  // the sign applies last
  return {static_cast<std::int32_t>(bits), ConversionStatus::ok};
}

inline std::size_t IntegerText::add_decimal_run(std::string_view chars) {
  const char* const start = chars.data();
  const char* at = start;
  const char* const end = at + chars.size();
  if (at < end && !any_ && (*at == '-' || *at == '+')) {
    any_ = true;
    negative_ = *at++ == '-';
  }
  if (phase_ != Phase::decimal || smallest_ || digits_ >= 10) {
    return static_cast<std::size_t>(at - start);
  }
  // Decimal digits, at most ten in all, taken without a check for each. Ten
  // digits cannot pass the 64 bits, and their value passes the largest
  // exactly when the rule for each digit finds it.
  const char* const stop = at + std::min<std::ptrdiff_t>(end - at, 10 - digits_);
  std::uint64_t value = value_;
  const char* digit = at;
  for (std::uint32_t d; digit < stop && (d = static_cast<unsigned char>(*digit) - 0x30u) <= 9;
       ++digit) {
    value = value * 10 + d;
  }
  if (digit > at) {
    any_ = true;
    digits_ = static_cast<std::uint8_t>(digits_ + (digit - at));
    value_ = value;
    if (value > kLargest) passed_largest();
  }
  return static_cast<std::size_t>(digit - start);
}

// For the tests, benchmarks and fuzz targets: the conversion of a whole text,
// as the input statement converts a value.
Conversion text_to_int32(std::string_view text);

}  // namespace matris

#endif  // MATRIS_CONSOLE_INTEGER_TEXT_H_
