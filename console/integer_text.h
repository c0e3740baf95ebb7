// The text of a typed value turned into a 32-bit integer: an optional sign and
// decimal digits, or a based number such as 16#FF. The text is taken a piece
// at a time and only what can still change the result is kept, so that a
// value of any length costs the same few bytes.
#ifndef MATRIS_CONSOLE_INTEGER_TEXT_H_
#define MATRIS_CONSOLE_INTEGER_TEXT_H_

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

// The pieces of the decimal rule, which IntegerText follows a character at a
// time and the line of one value (input_statement) takes in one step.
namespace decimal_rule {

inline constexpr std::uint64_t kLargest = 2147483647;

// The decimal digits of `text` from `at` up to `stop` folded onto `value`,
// without a check for each; returns the index where they end. Ten digits
// cannot pass the 64 bits.
inline std::size_t fold_digits(std::string_view text, std::size_t at, std::size_t stop,
                               std::uint64_t& value) {
  std::uint64_t folded = value;
  for (; at < stop; ++at) {
    const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) - '0';
    if (digit > 9) break;
    folded = folded * 10 + digit;
  }
  value = folded;
  return at;
}

// The one text beyond the largest value that stands for a number: exactly
// "-2147483648", ten digits after a minus sign, without a leading zero.
constexpr bool is_smallest(bool negative, std::size_t digits, std::uint64_t magnitude) {
  return negative && digits == 10 && magnitude == kLargest + 1;
}

// The 32-bit value of a magnitude in range and its sign, which applies last.
constexpr std::int32_t with_sign(std::uint64_t magnitude, bool negative) {
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace decimal_rule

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
  // Whether a decimal digit of the number (not of a base) was taken.
  bool has_digits() const { return digits_ > 0; }

  bool empty() const { return !any_; }
  Conversion result() const;

 private:
  enum class Phase : std::uint8_t {
    decimal,  // the sign, then decimal digits (of the number or of a base)
    based,    // after the number sign: digits of the base
    ended,    // a NUL or Ctrl+Z ended the number; the rest does not count
    decided,  // an error is the result whatever follows
  };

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
  return {decimal_rule::with_sign(value_, negative_), ConversionStatus::ok};
}

// For the tests, benchmarks and fuzz targets: the conversion of a whole text,
// as the input statement converts a value.
Conversion text_to_int32(std::string_view text);

}  // namespace matris

#endif  // MATRIS_CONSOLE_INTEGER_TEXT_H_
