// Any bytes as the typed input of a run of one- and two-integer input
// statements, delivered as a file, a pipe or a console. Besides crashes it
// checks that a statement never assigns a variable after it raised, that the
// same input gives the same run, that reads of any size give the same values,
// that a failing read ends the run where the end of the input would, and the
// conversion of a value's text against the C library's reading of digits.
//
// Input: flags, statement shapes, pipe seed, line of a failing read, then
// the typed bytes.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/input_statement.h"
#include "console/integer_text.h"
#include "console/output_statement.h"
#include "fuzz/fuzz_support.h"

namespace matris::fuzz {
namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::int32_t kUntouched = -77;  // less the item's index

struct Plan {
  std::vector<int> shape;  // the items of each statement
  bool prompts = false;    // an output statement before each input statement
};

struct Scan {
  Outcome outcome;
  std::vector<std::int32_t> values;
  bool operator==(const Scan&) const = default;
};

std::vector<std::int32_t> errors_for(const Script& script) {
  std::vector<std::int32_t> errors = {6100, 6101, 6302, 6303, 6501, 6502, 6503, 6504};
  if (script.delivery == Delivery::console) errors.push_back(6407);
  if (script.read_failure_at) errors.push_back(6500);
  return errors;
}

Scan scan(const Script& script, const Plan& plan) {
  Scan result;
  for (const int items : plan.shape)
    result.values.resize(result.values.size() + static_cast<std::size_t>(items));
  for (std::size_t k = 0; k < result.values.size(); ++k) {
    result.values[k] = kUntouched - static_cast<std::int32_t>(k);
  }
  result.outcome = run_script(script, [&] {
    std::size_t next = 0;
    for (const int items : plan.shape) {
      if (plan.prompts) {
        OutputStatement out;
        out.begin();
        out.put_text("?");
        out.end();
      }
      InputStatement in;
      in.begin();
      for (int k = 0; k < items; ++k) {
        std::int32_t& variable = result.values[next++];
        const std::int32_t before = variable;
        try {
          in.get_integer(variable);
        } catch (const RuntimeError&) {
          check(variable == before, "an input statement assigned its variable and then raised");
          throw;
        }
      }
      in.end();
    }
    return 0;
  });
  const std::optional<Frame> frame = check_ending(result.outcome, errors_for(script));
  check(!frame || frame->context == ErrorContext::read, "an input error outside the READ context");
  check(plan.prompts || result.outcome.out.empty(),
        "input statements alone wrote to standard output");
  check_records(result.outcome.out_writes);
  return result;
}

// Reads of any size give the same run, and so do the whole lines that a
// console delivers, once the input has a console's CR LF line ends.
void check_deliveries(const Script& script, const Plan& plan, const Scan& base) {
  if (reads_alike(script.input, SIZE_MAX)) {
    Script file = script;
    file.delivery = Delivery::file;
    Script pipe = script;
    pipe.delivery = Delivery::pipe;
    const Scan by_file = scan(file, plan);
    check(scan(pipe, plan) == by_file, "a pipe and a file gave different runs");
    check(script.delivery == Delivery::console || base == by_file,
          "a file run differs from itself");
  }
  Script console = script;
  console.input = console_line_ends(script.input);
  if (!reads_alike(console.input, 131)) return;
  console.delivery = Delivery::console;
  Script file = console;
  file.delivery = Delivery::file;
  const Scan by_console = scan(console, plan);
  const Scan by_file = scan(file, plan);
  check(by_console.values == by_file.values, "a console and a file gave different values");
  check(by_console.outcome.status == by_file.outcome.status &&
            by_console.outcome.err == by_file.outcome.err,
        "a console and a file ended the run differently");
  // A shared console writes its line ends at other moments, not other bytes.
  check(by_file.outcome.status != 0 || by_console.outcome.out == by_file.outcome.out,
        "a console and a file gave standard output different bytes");
  check(script.delivery != Delivery::console || base == by_console,
        "a console run differs from itself");
}

// A read that fails at a line start ends the run as the end of the input
// would there, with 6500 in place of 6501.
void check_read_failure(const Script& script, const Plan& plan, std::size_t line) {
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return;
  Script failing = script;
  failing.read_failure_at = *at;
  const Scan failed = scan(failing, plan);
  const Scan ended = scan(cut_script(script, *at), plan);
  check(failed.values == ended.values,
        "a failing read and the end of the input left different values");
  check_failure_for_end(failed.outcome, ended.outcome, script.input);
}

std::uint64_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint64_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint64_t>(c - 'A') + 10;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a') + 10;
  return 99;
}

// The C library reads the digits; whether a number passed its limit while it
// grew is whether the whole number passes it, since it never shrinks.
bool exceeds(std::string_view digits, int base, std::uint64_t limit, std::uint64_t& value) {
  const std::string text(digits);
  errno = 0;
  value = text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, base);
  return errno == ERANGE || value > limit;
}

Conversion expected_conversion(std::string_view text) {
  using S = ConversionStatus;
  if (text == "-2147483648") return {INT_MIN, S::ok};
  const bool negative = text.starts_with('-');
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  const std::size_t stop = std::min(text.find_first_not_of("0123456789"), text.size());
  std::uint64_t value = 0;
  if (exceeds(text.substr(0, stop), 10, INT_MAX, value)) return {0, S::overflow};
  const char end = stop < text.size() ? text[stop] : '\0';
  if (end != '\0' && end != '\x1a' && end != '#') return {0, S::bad_character};
  if (end == '#') {
    const std::uint64_t base = value == 0 ? 16 : value;
    if (base < 2 || base > 36) return {0, S::bad_base};
    const std::string_view digits = text.substr(stop + 1);
    std::size_t valid = 0;
    while (valid < digits.size() && digit_value(digits[valid]) < base) ++valid;
    const std::uint64_t limit = base == 10 ? INT_MAX : UINT32_MAX;
    if (exceeds(digits.substr(0, valid), static_cast<int>(base), limit, value))
      return {0, S::overflow};
    if (valid < digits.size())
      return {0, digits[valid] == '#' ? S::second_number_sign : S::bad_character};
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return {static_cast<std::int32_t>(bits), S::ok};
}

void check_conversion(std::string_view input) {
  const std::string_view text = input.substr(0, std::min<std::size_t>(input.find('\n'), 48));
  const Conversion got = text_to_int32(text);
  const Conversion expected = expected_conversion(text);
  check(got.status == expected.status, "text_to_int32 gave the wrong status");
  check(got.status != ConversionStatus::ok || got.value == expected.value,
        "text_to_int32 gave the wrong value");
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  InputReader reader(data, size);
  const std::uint8_t flags = reader.byte();
  const std::uint8_t shapes = reader.byte();
  Plan plan;
  for (int k = 0; k <= flags >> 5; ++k) plan.shape.push_back(1 + ((shapes >> k) & 1));
  plan.prompts = (flags & 0x10) != 0;
  Script script;
  script.delivery = (flags & 3) == 0   ? Delivery::file
                    : (flags & 3) == 1 ? Delivery::pipe
                                       : Delivery::console;
  script.output_is_device = (flags & 4) != 0;
  script.split_seed = reader.byte();
  const std::size_t failure_line = reader.byte() % 16;
  script.input = std::string(reader.rest());

  const Scan base = scan(script, plan);
  check(scan(script, plan) == base, "the same input gave a different run");
  check_deliveries(script, plan, base);
  check_read_failure(script, plan, failure_line);
  check_conversion(script.input);
  return 0;
}

}  // namespace
}  // namespace matris::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return matris::fuzz::test_one_input(data, size);
}
