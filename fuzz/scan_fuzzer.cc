// Any bytes as the typed input of a run of one- and two-integer input
// statements, delivered as a file, a pipe or a console. Besides crashes it
// checks that a statement never assigns a variable after it raised, and the
// conversion of a value's text against the C library's reading of digits;
// then one cross-check: that a file and a pipe give the same run, that a
// console and a file give the same values, that a failing read ends the run
// where the end of the input would, or that the fast paths give the run that
// the byte-wise rules give.
//
// Input: flags, statement shapes, pipe seed, the cross-check (high four bits)
// and the line of a failing read (low four), then the typed bytes.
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

enum Check : unsigned { kFileAndPipe, kConsoleAndFile, kReadFailure, kRules, kChecks };

std::vector<std::int32_t> errors_for(const Script& script) {
  std::vector<std::int32_t> errors = {6100, 6101, 6302, 6303, 6501, 6502, 6503, 6504};
  if (script.delivery == Delivery::console) errors.push_back(6407);
  if (script.read_failure_at) errors.push_back(6500);
  return errors;
}

Outcome scan(const Script& script, const Plan& plan) {
  std::vector<std::int32_t> values;
  for (const int items : plan.shape) values.resize(values.size() + static_cast<std::size_t>(items));
  for (std::size_t k = 0; k < values.size(); ++k) {
    values[k] = kUntouched - static_cast<std::int32_t>(k);
  }
  const auto program = [&] {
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
        std::int32_t& variable = values[next++];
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
  };
  Outcome outcome = run_script(script, program, values);
  const std::optional<Frame> frame = check_ending(outcome, errors_for(script));
  check(!frame || frame->context == ErrorContext::read, "an input error outside the READ context");
  check(plan.prompts || outcome.out.empty(), "input statements alone wrote to standard output");
  check_records(outcome.out_writes);
  return outcome;
}

// The whole lines that a console delivers give the same values as a file
// with the same bytes; a shared console writes its line ends at other
// moments, not other bytes.
void check_console(const Script& script, const Outcome& base, const Runner& run) {
  const std::optional<ConsoleAndFile> runs = run_console_and_file(script, base, 131, run);
  if (!runs) return;
  const Outcome& console = runs->console;
  const Outcome& file = runs->file;
  check(console.variables == file.variables, "a console and a file gave different values");
  check(console.status == file.status && console.err == file.err,
        "a console and a file ended the run differently");
  check(file.status != 0 || console.out == file.out,
        "a console and a file gave standard output different bytes");
}

// A read that fails at a line start ends the run as the end of the input
// would there, with 6500 in place of 6501. False when the input has no such
// line, and nothing ran. Both runs read the same blocks up to that line, a
// Ctrl+Z among them alike, and neither is held to the whole input's run, so
// input that a cut does not read alike is checked too.
bool check_read_failure(const Script& script, const Runner& run, std::size_t line) {
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return false;
  Script failing = script;
  failing.read_failure_at = *at;
  const Outcome failed = run(failing);
  const Outcome ended = run(cut_script(script, *at));
  check(failed.variables == ended.variables,
        "a failing read and the end of the input left different values");
  check_failure_for_end(failed, ended, script.input);
  return true;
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
  const std::uint8_t check_and_line = reader.byte();
  const unsigned selector = (check_and_line >> 4) % kChecks;
  const std::size_t failure_line = check_and_line % 16;
  script.input = std::string(reader.rest());

  check_conversion(script.input);
  const Runner run = [&](const Script& s) { return scan(s, plan); };
  // The read-failure check's runs are checked as every run is: it needs no
  // run of the input as it is.
  const bool ran =
      runs_check(selector, kReadFailure) && check_read_failure(script, run, failure_line);
  if (ran && !runs_check(selector, kFileAndPipe)) return 0;  // the one check chosen has run
  const Script first = first_script(script, selector, kFileAndPipe, kConsoleAndFile, 131);
  const Outcome base = run(first);
  if (runs_check(selector, kFileAndPipe)) check_file_and_pipe(first, base, run);
  if (runs_check(selector, kConsoleAndFile)) check_console(first, base, run);
  if (runs_check(selector, kRules)) check_rules(first, base, run);
  return 0;
}

}  // namespace
}  // namespace matris::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return matris::fuzz::run_target(data, size, matris::fuzz::test_one_input);
}
