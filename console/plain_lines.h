// Lines of one plain decimal value: the common line of an input statement
// of one integer, taken in one step (value_line), and the lines that a run
// of element statements takes at once (plain_run, sixteen bytes at a time
// where the processor can). One grammar for both, which plain_line states
// and one table tests; its range is the decimal rule's (in_range), which
// the run's check takes on the text, before any conversion.
#ifndef MATRIS_CONSOLE_PLAIN_LINES_H_
#define MATRIS_CONSOLE_PLAIN_LINES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/integer_text.h"

namespace matris {

// What plain_line found at the start of the bytes it was shown.
inline constexpr std::size_t kNotPlain = 0;
inline constexpr std::size_t kGoesOn =
    SIZE_MAX;  // no line end among the bytes shown, nothing against it yet

// The line ends that a plain line may have: LF alone (the lines of an
// element run), or CR LF as well (the input statement's line of one value,
// whose rules end a value at the CR and finish the line at the LF).
enum class LineEnds { lf, cr_lf_or_lf };

// The most bytes of a plain line that ends in LF: a sign, ten digits, LF.
inline constexpr std::size_t kLongestLine = 12;

// The length of the line at [at, end), its line end included, when it is one
// plain decimal value: a sign or none, one to ten digits, a line end of
// `ends`, the value in range (beyond the largest only "-2147483648" itself);
// kNotPlain for any other line, and kGoesOn when the bytes end before its
// line end with nothing against it yet. Such a line is what the rules take
// as one value ended by its line end, and its text converts without an
// error; a NUL, a Ctrl+Z, a blank or any other byte after the digits sends
// the line to the rules. Only looks: plain_value converts a line of LF, and
// value_line checks and converts a line of either end at once.
std::size_t plain_line(const char* at, const char* end, LineEnds ends = LineEnds::lf);

// The plain lines that end in LF from `at` on, up to `most` of them, the
// check chosen once for all of them: their bytes, how many, and what
// plain_line gave for the line after them (kNotPlain, kGoesOn, or the length
// of the last when `most` were taken).
struct PlainRun {
  std::size_t bytes = 0;
  std::size_t lines = 0;
  std::size_t next = kGoesOn;
};
PlainRun plain_run(const char* at, const char* end, std::size_t most);

// The input statement's line of one value, with CR LF allowed: what
// plain_line gives for it (kNotPlain, kGoesOn or its length), and for a
// plain line its value, in one step by the pieces of the decimal rule (with
// sixteen bytes in view after the sign, the digits found and converted eight
// at a time).
struct ValueLine {
  std::size_t length = 0;
  std::int32_t value = 0;
};

// The pieces of value_line.
namespace plain_rule {

// value_line with sixteen bytes in view after the sign: the digits and their
// value in one step, as the pieces of the decimal rule take them.
inline ValueLine value_line_sixteen(const char* at) {
  const bool negative = *at == '-';
  const std::size_t first = negative || *at == '+' ? 1 : 0;
  const decimal_rule::DigitRun run = decimal_rule::digit_run_of_16(at + first);
  if (run.digits == 0 || run.digits > 10) return {};
  if (!decimal_rule::in_range(negative, run.digits, run.value)) return {};
  std::size_t end = first + run.digits;
  if (at[end] == '\r') ++end;
  if (at[end] != '\n') return {};
  return {end + 1, decimal_rule::with_sign(run.value, negative)};
}

// Whether the bytes at [at, end) hold sixteen after the sign.
inline bool sixteen_after_sign(const char* at, const char* end) {
  return end - at >= 17 || (end - at == 16 && *at != '-' && *at != '+');
}

}  // namespace plain_rule

// Inline: the input statement takes a line of one value with it for each
// element it is asked for.
inline ValueLine value_line(const char* at, const char* end) {
  if (plain_rule::sixteen_after_sign(at, end)) return plain_rule::value_line_sixteen(at);
  // Fewer bytes in view: the digits folded one by one.
  const std::string_view text(at, static_cast<std::size_t>(end - at));
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = !text.empty() && (negative || text[0] == '+') ? 1 : 0;
  std::uint64_t magnitude = 0;
  std::size_t p =
      decimal_rule::fold_digits(text, first, std::min(text.size(), first + 10), magnitude);
  if (p == text.size()) return {kGoesOn, 0};
  const std::size_t count = p - first;
  if (count == 0 || !decimal_rule::in_range(negative, count, magnitude)) return {};
  if (text[p] == '\r' && ++p == text.size()) return {kGoesOn, 0};
  if (text[p] != '\n') return {};
  return {p + 1, decimal_rule::with_sign(magnitude, negative)};
}

// What plain_value reads of a line, from its sign on: a buffer of lines
// has room for kLongestLine bytes a line and this many more, and the bytes
// after its last line are set this far (LineSource::take sets them).
inline constexpr std::size_t kValueReach = 16;

// The value of a line ending in LF that plain_line took, in a buffer of
// lines, its digits taken eight at a time; `length` is the line's, its LF
// included.
inline std::int32_t plain_value(const char* line, std::size_t& length) {
  const std::size_t first = line[0] == '-' || line[0] == '+' ? 1 : 0;
  const decimal_rule::DigitRun run = decimal_rule::digit_run_of_16(line + first);
  length = first + run.digits + 1;
  return decimal_rule::with_sign(run.value, line[0] == '-');
}

// The bytes of the first `count` lines at `lines`.
std::size_t bytes_of_lines(const char* lines, std::size_t count);

}  // namespace matris

#endif  // MATRIS_CONSOLE_PLAIN_LINES_H_
