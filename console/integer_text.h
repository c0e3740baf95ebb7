// The text of a typed value turned into a 32-bit integer: an optional sign and
// decimal digits, or a based number such as 16#FF. The text is taken a piece
// at a time and only what can still change the result is kept, so that a
// value of any length costs the same few bytes.
#ifndef MATRIS_CONSOLE_INTEGER_TEXT_H_
#define MATRIS_CONSOLE_INTEGER_TEXT_H_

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

// The conversion of a whole text.
Conversion text_to_int32(std::string_view text);

}  // namespace matris

#endif  // MATRIS_CONSOLE_INTEGER_TEXT_H_
