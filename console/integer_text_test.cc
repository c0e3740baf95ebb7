/*
 * Tests the text-to-integer conversion in three ways: a table of fixed texts, random texts
 * compared with a plain reference converter, and texts of a million characters. In the random
 * test, random_text builds a text, whole_text gives the expected verdict in one pass, and
 * in_pieces feeds the same text to an IntegerText in cuts of varying length. One generator drives
 * both the texts and the cuts, so a changed draw in either helper changes the rounds after it.
 */
#include "console/integer_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

namespace matris {
namespace {

TEST(IntegerText, ConvertsEveryForm) {
  using S = ConversionStatus;
  const struct {
    // A std::string, so that rows built with an explicit length keep their NUL: 12 counts the 11
    // characters of "-2147483648" and the NUL after them.
    std::string text;
    std::int32_t value;
    S status;
  } cases[] = {
      {"0", 0, S::ok},
      {"42", 42, S::ok},
      {"+42", 42, S::ok},
      {"-42", -42, S::ok},
      {"2147483647", 2147483647, S::ok},
      {"-2147483647", -2147483647, S::ok},
      {"-2147483648", INT32_MIN, S::ok},
      {"2147483648", 0, S::overflow},
      {"-2147483649", 0, S::overflow},
      {"-02147483648", 0, S::overflow},
      {std::string("-2147483648\0", 12), 0, S::overflow},
      {"99999999999", 0, S::overflow},
      {"+", 0, S::ok},
      {"-", 0, S::ok},
      {"", 0, S::ok},
      {"1.5", 0, S::bad_character},
      {"1e3", 0, S::bad_character},
      {"12abc", 0, S::bad_character},
      {"+-1", 0, S::bad_character},
      {"1 2", 0, S::bad_character},
      {"\x01", 0, S::bad_character},
      {"12\03234", 12, S::ok},  // Ctrl+Z, octal 032, ends the number
      {std::string("7\0x", 3), 7, S::ok},
      {"#FF", 255, S::ok},
      {"16#ff", 255, S::ok},
      {"2#101", 5, S::ok},
      {"36#zz", 1295, S::ok},
      {"0#10", 16, S::ok},
      {"16#FFFFFFFF", -1, S::ok},
      {"-16#10", -16, S::ok},
      {"#", 0, S::ok},
      {"0#", 0, S::ok},
      {"16#", 0, S::ok},
      {"-#FF", -255, S::ok},
      {"8#777", 511, S::ok},
      {"10#2147483647", 2147483647, S::ok},
      {"1#1", 0, S::bad_base},
      {"37#1", 0, S::bad_base},
      {"1#", 0, S::bad_base},
      {"37#", 0, S::bad_base},
      {"16#1#2", 0, S::second_number_sign},
      {"16#G", 0, S::bad_character},
      {"2#2", 0, S::bad_character},
      {std::string("16#1\0", 5), 0, S::bad_character},
      {"16#100000000", 0, S::overflow},
      {"10#2147483648", 0, S::overflow},
      {"99999999999#1", 0, S::overflow},
      {"2#11111111111111111111111111111111", -1, S::ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Conversion got = text_to_int32(c.text);
    EXPECT_EQ(got.status, c.status);
    // The 0 in a failing row is a filler and is not compared here.
    if (c.status == S::ok) {
      EXPECT_EQ(got.value, c.value);
    }
  }
}

// The conversion written plainly over the whole text, as a reference.
Conversion whole_text(std::string_view text) {
  using S = ConversionStatus;
  // The digit loop stops at 2147483647, so the lowest value passes just in this exact spelling; a
  // leading zero or a trailing NUL misses the match and overflows.
  if (text == "-2147483648") return {INT32_MIN, S::ok};
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  // While base is 0 no number sign has been met, and value may still turn out to be the base.
  std::uint64_t value = 0, base = 0;
  bool any_digit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (base == 0) {
      // These end the number just before a number sign; after one they fall through to the digit
      // test and are bad characters.
      if (c == '\0' || c == '\x1a') break;
      if (c == '#') {
        // A missing or zero base means 16, so "#FF" is 255 and "0#10" is 16.
        base = any_digit && value != 0 ? value : 16;
        if (base < 2 || base > 36) return {0, S::bad_base};
        value = 0;
        continue;
      }
      if (c < '0' || c > '9') return {0, S::bad_character};
      // 214748364 is 2147483647 / 10 rounded down. At exactly that value a last digit of 7 still
      // fits, and 8 is caught after the addition.
      if (value > 214748364) return {0, S::overflow};
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 2147483647) return {0, S::overflow};
      any_digit = true;
      continue;
    }
    if (c == '#') return {0, S::second_number_sign};
    // 36 is no digit of any base allowed here, so a character that is neither digit nor letter
    // fails the test against base.
    std::uint64_t digit = 36;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
    if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint64_t>(c - 'A') + 10;
    if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a') + 10;
    if (digit >= base) return {0, S::bad_character};
    // In base 16 the quotient is 268435455; "16#100000000" has reached 268435456 after eight
    // digits, so its ninth overflows.
    if (value > 4294967295u / base) return {0, S::overflow};
    value = value * base + digit;
    // An explicit base 10 keeps the signed limit, while other bases may fill all 32 bits:
    // "16#FFFFFFFF" gives -1.
    if (value > (base == 10 ? 2147483647u : 4294967295u)) return {0, S::overflow};
  }
  auto bits = static_cast<std::uint32_t>(value);
  // Unsigned negation wraps modulo 2^32: for "-16#10", 16 becomes 4294967280, which reads as -16
  // when signed.
  if (negative) bits = 0u - bits;
  return {static_cast<std::int32_t>(bits), S::ok};
}

// Random texts that reach every verdict: signs, leading zeros, bases, digits
// of any base, NUL and Ctrl+Z, stray characters, and long runs of one digit.
std::string random_text(std::mt19937& random) {
  static constexpr std::string_view kPieces[] = {
      "0",          "1",          "2",          "7",          "9",        "-",
      "+",          "#",          "16#",        "2#",         "36#",      "10#",
      "f",          "Z",          "g",          ".",          " ",        std::string_view("\0", 1),
      "\x1a",       "2147483648", "2147483647", "4294967295", "FFFFFFFF", "214748364",
      "-2147483648"};
  std::string text;
  const std::size_t pieces = random() % 8;
  for (std::size_t k = 0; k < pieces; ++k) {
    if (random() % 6 == 0) {
      const char run[] = {'0', '1', '9', 'f'};
      text.append(random() % 300, run[random() % 4]);
    } else {
      text += kPieces[random() % std::size(kPieces)];
    }
  }
  return text;
}

// Feeds `text` in pieces cut at random places, some of them one character.
IntegerText in_pieces(std::string_view text, std::mt19937& random) {
  IntegerText integer;
  while (!text.empty()) {
    const std::size_t piece = std::min<std::size_t>(text.size(), random() % 40);
    // A draw of 0 selects the single-character overload, and still consumes one character so that
    // the loop ends.
    if (piece == 0) {
      integer.add(text[0]);
      text.remove_prefix(1);
      continue;
    }
    integer.add(text.substr(0, piece));
    text.remove_prefix(piece);
  }
  return integer;
}

TEST(IntegerText, PiecesOfAnyLengthGiveTheVerdictOfTheWholeText) {
  // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
  std::mt19937 random(20);
  for (int round = 0; round < 100000; ++round) {
    const std::string text = random_text(random);
    SCOPED_TRACE(testing::PrintToString(text));
    const Conversion expected = whole_text(text);
    const IntegerText integer = in_pieces(text, random);
    ASSERT_EQ(integer.empty(), text.empty());
    ASSERT_EQ(integer.result(), expected);
  }
}

TEST(IntegerText, KeepsTheSameFewBytesForAMillionCharacters) {
  const std::string million(1000000, '0');
  const struct {
    std::string text;
    Conversion expected;
  } cases[] = {
      {million + "7", {7, ConversionStatus::ok}},
      {"-" + million + "2147483648", {0, ConversionStatus::overflow}},
      {"16#" + million + "FF", {255, ConversionStatus::ok}},
      {std::string(1000000, '1'), {0, ConversionStatus::overflow}},
      {"1" + std::string(1000000, '\0'), {1, ConversionStatus::ok}},
      {million + "x" + million, {0, ConversionStatus::bad_character}},
  };
  static_assert(sizeof(IntegerText) <= 32);
  for (const auto& c : cases) {
    // The tail is enough to tell the rows apart without printing a million characters; each text
    // is far longer than 12, so the subtraction cannot wrap.
    SCOPED_TRACE(c.text.substr(c.text.size() - 12));
    EXPECT_EQ(text_to_int32(c.text), c.expected);
    // Holds the reference itself to the fixed answers.
    EXPECT_EQ(whole_text(c.text), c.expected);
  }
}

}  // namespace
}  // namespace matris
