// The text of a typed value turned into a 32-bit integer: an optional sign and
// decimal digits, or a based number such as 16#FF. The text is taken a piece
// at a time and only what can still change the result is kept, so that a
// value of any length costs the same few bytes.
#ifndef MATRIS_CONSOLE_INTEGER_TEXT_H_
#define MATRIS_CONSOLE_INTEGER_TEXT_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The decimal digits at the start of the 16 bytes at `text`, as fold_digits
// takes them from a value of 0 when there are ten or fewer: how many there
// are (11 for more than ten) and, for ten or fewer, their value. The bytes
// are taken eight at a time, with no branch on where the digits end, in a
// little-endian build; a big-endian one folds them one by one.
struct DigitRun {
  std::size_t digits;
  std::uint64_t value;
};
inline DigitRun digit_run_of_16(const char* text) {
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t value = 0;
    const std::size_t end = fold_digits(std::string_view(text, 16), 0, 11, value);
    return {end, value};
  } else {
    std::uint64_t words[2];
    std::memcpy(words, text, sizeof words);
    // The top bit of each byte that is no digit. A byte below '0' borrows
    // from the one after it, and one above '9' may carry into it: either
    // changes only bytes after the first that is no digit.
    const auto no_digits = [](std::uint64_t word) {
      const std::uint64_t less = word - 0x3030303030303030ull;
      return (less | (less + 0x7676767676767676ull)) & 0x8080808080808080ull;
    };
    const std::uint64_t first_word = no_digits(words[0]);
    const std::uint64_t second_word = no_digits(words[1]) | (std::uint64_t{1} << 63);
    const auto digits = static_cast<std::size_t>(
        first_word != 0 ? std::countr_zero(first_word) / 8 : 8 + std::countr_zero(second_word) / 8);
    if (digits == 0 || digits > 10) return {std::min<std::size_t>(digits, 11), 0};
    // The first eight digits or fewer, shifted so that their last is the
    // word's last byte, then combined in pairs, fours and eights.
    const std::size_t head = std::min<std::size_t>(digits, 8);
    std::uint64_t value = (words[0] - 0x3030303030303030ull) << (8 * (8 - head));
    value = value * 10 + (value >> 8);
    value = (((value & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((value >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
            32;
    // The ninth and tenth digits, by tables rather than branches.
    static constexpr std::uint64_t kScale[] = {1, 10, 100};
    static constexpr std::uint64_t kNinth[] = {0, 1, 10};
    static constexpr std::uint64_t kTenth[] = {0, 0, 1};
    const std::size_t tail = digits - head;
    const std::uint64_t ninth = (words[1] - 0x30) & 0xFF;
    const std::uint64_t tenth = ((words[1] >> 8) - 0x30) & 0xFF;
    return {digits, value * kScale[tail] + ninth * kNinth[tail] + tenth * kTenth[tail]};
  }
}

// The one text beyond the largest value that stands for a number: exactly
// "-2147483648", ten digits after a minus sign, without a leading zero.
constexpr bool is_smallest(bool negative, std::size_t digits, std::uint64_t magnitude) {
  return negative && digits == 10 && magnitude == kLargest + 1;
}

// The 32-bit range: a magnitude of `digits` decimal digits after a sign
// stands for a value in it.
constexpr bool in_range(bool negative, std::size_t digits, std::uint64_t magnitude) {
  return magnitude <= kLargest || is_smallest(negative, digits, magnitude);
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
