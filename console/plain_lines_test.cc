#include "console/plain_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "console/integer_text.h"

namespace matris {
namespace {

constexpr std::size_t N = kNotPlain;
constexpr std::size_t G = kGoesOn;

std::size_t check(std::string_view bytes, LineEnds ends) {
  return plain_line(bytes.data(), bytes.data() + bytes.size(), ends);
}

// What a plain line's digits convert to by the rules.
std::int32_t by_the_rules(std::string_view line) {
  return text_to_int32(line.substr(0, line.find_first_of("\r\n"))).value;
}

// Every line with its line end, checked with the view ending right after it
// and with bytes after it that end the view just before, at and past the
// sixteen bytes that the check takes at once: a line is decided by its own
// bytes alone, and a plain one converts as the rules convert it (value_line,
// which checks a line of either end as plain_line does and converts it).
TEST(PlainLine, TakesOneValueInRangeWithItsLineEndAndNothingElse) {
  const struct {
    std::string_view line;
    std::size_t lf, cr_lf;
  } cases[] = {
      {"0\n", 2, 2},
      {"7\n", 2, 2},
      {"+12\n", 4, 4},
      {"-0\n", 3, 3},
      // Both limits, and one past each.
      {"2147483647\n", 11, 11},
      {"+2147483647\n", 12, 12},
      {"-2147483648\n", 12, 12},
      {"2147483648\n", N, N},
      {"+2147483648\n", N, N},
      {"-2147483649\n", N, N},
      // Ten digits in range and past it, eleven whatever their value.
      {"0000000042\n", 11, 11},
      {"-0000000000\n", 12, 12},
      {"2147483639\n", 11, 11},
      {"2147483700\n", N, N},
      {"4294967295\n", N, N},
      {"9999999999\n", N, N},
      {"00000000001\n", N, N},
      {"-02147483648\n", N, N},
      // The line ends.
      {"5\r\n", N, 3},
      {"-2147483648\r\n", N, 13},
      {"5\r\r\n", N, N},
      {"5\r6\n", N, N},
      {"\n", N, N},
      {"\r\n", N, N},
      // Any other byte sends the line to the rules.
      {"-\n", N, N},
      {"+-1\n", N, N},
      {" 5\n", N, N},
      {"5 \n", N, N},
      {"5\t\n", N, N},
      {"5,\n", N, N},
      {"5/\n", N, N},
      {"2*5\n", N, N},
      {"5\x1a\n", N, N},
      {std::string_view("5\0\n", 3), N, N},
      {"12abc\n", N, N},
      {"16#FF\n", N, N},
      {"1234567890123456\n", N, N},  // no line end in its first sixteen bytes
  };
  const std::string after = "99999999999999999999\n";
  for (const auto& c : cases) {
    for (const LineEnds ends : {LineEnds::lf, LineEnds::cr_lf_or_lf}) {
      const std::size_t expected = ends == LineEnds::lf ? c.lf : c.cr_lf;
      for (std::size_t extra = 0; extra <= after.size(); ++extra) {
        const std::string view = std::string(c.line) + after.substr(0, extra);
        SCOPED_TRACE(testing::Message()
                     << "\"" << view << "\", CR LF " << (ends == LineEnds::cr_lf_or_lf));
        ASSERT_EQ(check(view, ends), expected);
        if (ends == LineEnds::lf) continue;
        // The input statement's line: the same check, and the value.
        const ValueLine line = value_line(view.data(), view.data() + view.size());
        EXPECT_EQ(line.length, expected);
        if (expected != N) {
          EXPECT_EQ(line.value, by_the_rules(c.line));
        }
      }
    }
  }
}

// A line that the view ends inside is not decided yet, unless what is in view
// decides it already.
TEST(PlainLine, ALineTheViewEndsInsideGoesOnUnlessItIsDecided) {
  const struct {
    std::string_view bytes;
    std::size_t lf, cr_lf;
  } cases[] = {
      {"", G, G},           {"5", G, G},           {"-", G, G},   {"+12", G, G},
      {"2147483647", G, G}, {"12345678901", N, N}, {"5\r", N, G}, {"2147483648\r", N, N},
      {" ", N, N},          {"5 ", N, N},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.bytes << "\"");
    EXPECT_EQ(check(c.bytes, LineEnds::lf), c.lf);
    EXPECT_EQ(check(c.bytes, LineEnds::cr_lf_or_lf), c.cr_lf);
    EXPECT_EQ(value_line(c.bytes.data(), c.bytes.data() + c.bytes.size()).length, c.cr_lf);
  }
}

// A run takes lines up to the first that is not plain, the view's end or
// `most`, and converts each as the rules do from a buffer of lines.
TEST(PlainLine, ARunTakesLinesUpToTheFirstOfAnotherShape) {
  const std::string lines = "1\n-22\n+2147483647\n-2147483648\n0000000007\n";
  const struct {
    std::string bytes;
    std::size_t most, lines, bytes_taken, next;
  } cases[] = {
      {lines, 99, 5, lines.size(), G},
      {lines + "8", 99, 5, lines.size(), G},
      {lines + " 8\n9\n", 99, 5, lines.size(), N},
      {lines + "2147483648\n", 99, 5, lines.size(), N},
      {lines, 2, 2, 6, 4},  // `most` taken: the length of the last
      {"\n" + lines, 99, 0, 0, N},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.bytes << "\", most " << c.most);
    const PlainRun run = plain_run(c.bytes.data(), c.bytes.data() + c.bytes.size(), c.most);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.bytes, c.bytes_taken);
    EXPECT_EQ(run.next, c.next);
  }
  std::string buffer = lines + std::string(kValueReach, '\0');
  const char* line = buffer.data();
  for (std::size_t k = 0; k < 5; ++k) {
    std::size_t length = 0;
    const std::int32_t value = plain_value(line, length);
    EXPECT_EQ(value, by_the_rules(line)) << "line " << k;
    line += length;
  }
  EXPECT_EQ(static_cast<std::size_t>(line - buffer.data()), lines.size());
  EXPECT_EQ(bytes_of_lines(buffer.data(), 3), 18u);
}

}  // namespace
}  // namespace matris
