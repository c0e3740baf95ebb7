#include "console/plain_lines.h"

#include <bit>
#include <cstring>

// SSE2 is the baseline of x86-64; a 32-bit x86 build has its sixteen-byte
// check too, taken when cpuid says the processor has SSE2.
#if defined(__SSE2__)
#define MATRIS_SIXTEEN_BYTES 1
#define MATRIS_SIXTEEN_BYTES_TARGET
#elif defined(__GNUC__) && defined(__i386__)
#define MATRIS_SIXTEEN_BYTES 1
#define MATRIS_SIXTEEN_BYTES_TARGET [[gnu::target("sse2")]]
#else
#define MATRIS_SIXTEEN_BYTES 0
#endif
#if MATRIS_SIXTEEN_BYTES
#include <emmintrin.h>
#endif

#include "console/integer_text.h"

namespace matris {
namespace {

// The text of a ten-digit magnitude, to compare texts of ten digits by.
struct TenDigits {
  std::uint64_t head;  // the first eight, as a big-endian integer of their bytes
  std::uint32_t tail;  // the last two, the same way
};

constexpr TenDigits ten_digits(std::uint64_t value) {
  TenDigits text{0, 0};
  std::uint64_t scale = 1'000'000'000;
  for (int k = 0; k < 10; ++k, scale /= 10) {
    const std::uint64_t digit = '0' + value / scale % 10;
    if (k < 8) {
      text.head = text.head << 8 | digit;
    } else {
      text.tail = static_cast<std::uint32_t>(text.tail << 8 | digit);
    }
  }
  return text;
}

constexpr TenDigits kLargestText = ten_digits(decimal_rule::kLargest);
constexpr TenDigits kSmallestText = ten_digits(decimal_rule::kLargest + 1);
static_assert(kLargestText.head == kSmallestText.head, "the two differ in the last digits alone");

// Whether the ten digits at `digits` stand for more than the largest value,
// or than its magnitude plus one after a minus: decimal_rule::in_range on
// the text, before any conversion, its limits made from the same kLargest. Texts of ten digits
// compare as their values do, and as the big-endian integers of their bytes: taken so, without a
// branch, since about half the values of random input have ten digits and their first digits decide
// nothing that a branch could foresee.
bool passes_largest(const char* digits, bool negative) {
  std::uint64_t head = 0;
  std::memcpy(&head, digits, sizeof head);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  const std::uint32_t tail = static_cast<std::uint32_t>(static_cast<unsigned char>(digits[8]))
                                 << 8 |
                             static_cast<unsigned char>(digits[9]);
  const std::uint32_t largest_tail = negative ? kSmallestText.tail : kLargestText.tail;
  return (head > kLargestText.head) | ((head == kLargestText.head) & (tail > largest_tail));
}

#if MATRIS_SIXTEEN_BYTES
// plain_line for a line of LF with sixteen bytes in view from `at`: the
// first LF, and which bytes are digits, in one mask each.
MATRIS_SIXTEEN_BYTES_TARGET std::size_t plain_line_sixteen(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const auto line_end =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  if (line_end == 0) return kNotPlain;  // longer than a sign, ten digits and LF
  const int length = std::countr_zero(line_end);
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const auto digits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(9)), shifted)));
  const int sign = *at == '-' || *at == '+' ? 1 : 0;
  const int count = length - sign;
  if (count < 1 || count > 10) return kNotPlain;
  const unsigned wanted = ((1u << length) - 1) & ~((1u << sign) - 1);
  const bool beyond = (count == 10) & passes_largest(at + sign, *at == '-');
  if (((digits & wanted) != wanted) | beyond) return kNotPlain;
  return static_cast<std::size_t>(length) + 1;
}
#endif

// plain_line for a line of LF, a byte at a time.
std::size_t plain_line_bytes(const char* at, const char* end) {
  const char* p = at;
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  while (p != end && static_cast<unsigned char>(*p - '0') <= 9) ++p;
  if (p == end) return p - digits > 10 ? kNotPlain : kGoesOn;
  const auto count = p - digits;
  if (*p != '\n' || count == 0 || count > 10) return kNotPlain;
  if (count == 10 && passes_largest(digits, *at == '-')) return kNotPlain;
  return static_cast<std::size_t>(p - at) + 1;
}

#if MATRIS_SIXTEEN_BYTES
// Whether the sixteen-byte check may run: always where SSE2 is the
// baseline, and where cpuid says so in a 32-bit x86 build.
bool sixteen_bytes() {
#if defined(__SSE2__)
  return true;
#else
  static const bool sse2 = __builtin_cpu_supports("sse2");
  return sse2;
#endif
}
#endif

// plain_run's loop, with `check` for the lines that have sixteen bytes in
// view. Inlined into each caller, so that the check inlines into the loop of
// the build it belongs to.
template <std::size_t (*check)(const char*)>
[[gnu::always_inline]] inline PlainRun plain_run_with(const char* at, const char* end,
                                                      std::size_t most) {
  PlainRun run;
  for (; run.lines < most; ++run.lines) {
    const char* const line = at + run.bytes;
    run.next = end - line >= 16 ? check(line) : plain_line_bytes(line, end);
    if (run.next == kNotPlain || run.next == kGoesOn) return run;
    run.bytes += run.next;
  }
  return run;
}

// plain_line a byte at a time, for a line with sixteen bytes in view: a
// plain line is shorter.
std::size_t plain_line_in_sixteen(const char* at) { return plain_line_bytes(at, at + 16); }

#if MATRIS_SIXTEEN_BYTES
MATRIS_SIXTEEN_BYTES_TARGET PlainRun plain_run_sixteen(const char* at, const char* end,
                                                       std::size_t most) {
  return plain_run_with<plain_line_sixteen>(at, end, most);
}
#endif

}  // namespace

PlainRun plain_run(const char* at, const char* end, std::size_t most) {
#if MATRIS_SIXTEEN_BYTES
  if (sixteen_bytes()) return plain_run_sixteen(at, end, most);
#endif
  return plain_run_with<plain_line_in_sixteen>(at, end, most);
}

std::size_t plain_line(const char* at, const char* end, LineEnds ends) {
  if (ends == LineEnds::lf) return plain_run(at, end, 1).next;
  return value_line(at, end).length;
}

std::size_t bytes_of_lines(const char* lines, std::size_t count) {
  const char* at = lines;
  for (std::size_t k = 0; k < count; ++k)
    at = static_cast<const char*>(std::memchr(at, '\n', kLongestLine)) + 1;
  return static_cast<std::size_t>(at - lines);
}

}  // namespace matris
