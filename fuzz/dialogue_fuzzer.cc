// The whole dialogue, banner to pause, over any input, with failing reads and
// writes. Besides crashes it checks that every run ends with status 0, or 1
// and one frame in its context; the record rule; that the same input gives
// the same run; that reads of any size give the same run; that input cut at a
// line start leaves a prefix of the bytes of the whole run; that a failing
// read ends the run where the end of the input would; and what a failing
// write leaves behind.
//
// Input: flags, pipe seed, a line number, the byte count after which writes
// fail, then the typed bytes. Inputs whose matrices would be large are
// skipped: a first run of the dimension dialogue alone tells their sizes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/input_statement.h"
#include "console/output_statement.h"
#include "fuzz/fuzz_support.h"
#include "matrix/matrix_program.h"

namespace matris::fuzz {
namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::uint64_t kMaxElements = 4096;  // of any one matrix
constexpr std::uint64_t kMaxTerms = 1 << 18;  // of the triple loop
// Of the rows of A: each is printed twice, even when the product has no
// columns. The other counts cost nothing once their matrix is empty, so they
// may take any value up to 2147483647.
constexpr std::int32_t kMaxRows = 1 << 16;

struct Dimensions {
  std::int32_t rows_a = 0, cols_a = 0, rows_b = 0, cols_b = 0;
  bool settled = false;  // the dialogue got past its dimension loop
};

// The dimension loop of the program, with the same statements in the same
// order, so that it takes the same values from the same input.
Dimensions probe_dimensions(const Script& script) {
  Dimensions d;
  const auto show = [] {
    OutputStatement out;
    out.begin();
    out.put_text("?");
    out.end();
  };
  const auto ask = [&](std::int32_t& first, std::int32_t& second) {
    show();
    InputStatement in;
    in.begin();
    in.get_integer(first);
    in.get_integer(second);
    in.end();
  };
  Script probe = script;
  probe.fault = IoFailure::none;
  run_script(probe, [&] {
    while (true) {
      ask(d.rows_a, d.cols_a);
      ask(d.rows_b, d.cols_b);
      if (d.cols_a == d.rows_b) break;
      show();
    }
    d.settled = true;
    return 0;
  });
  return d;
}

std::uint64_t elements(std::int32_t rows, std::int32_t columns) {
  return static_cast<std::uint64_t>(std::max(rows, 0)) *
         static_cast<std::uint64_t>(std::max(columns, 0));
}

// The matrices are taken in the order A, B, C, D; one whose byte count
// passes 32 bits raises 6773 before anything more is taken.
bool small_enough(const Dimensions& d) {
  if (!d.settled) return true;
  const std::uint64_t sizes[] = {elements(d.rows_a, d.cols_a), elements(d.rows_b, d.cols_b),
                                 elements(d.rows_a, d.cols_b), elements(d.rows_a, d.cols_b)};
  for (const std::uint64_t size : sizes) {
    if (size * 4 > UINT32_MAX) return true;
    if (size > kMaxElements) return false;
  }
  if (d.rows_a > kMaxRows) return false;
  return sizes[2] * static_cast<std::uint64_t>(std::max(d.cols_a, 0)) <= kMaxTerms;
}

std::vector<std::int32_t> errors_for(const Script& script) {
  std::vector<std::int32_t> errors = {6100, 6101, 6302, 6303, 6501, 6502, 6503, 6504, 6773};
  if (script.delivery == Delivery::console) errors.push_back(6407);
  if (script.read_failure_at) errors.push_back(6500);
  if (script.fault != IoFailure::none && script.fault_stream == Stream::output) {
    errors.insert(errors.end(), {6421, 6422});
  }
  return errors;
}

bool in_context(const Frame& frame) {
  switch (frame.number) {
    case 6773:
      return frame.context == ErrorContext::general;
    case 6421:
    case 6422:
      return frame.context == ErrorContext::write;
    case 6500:
    case 6501:
      // The pause reads under the kind that the last output statement left.
      return frame.context == ErrorContext::read || frame.context == ErrorContext::write;
    default:
      return frame.context == ErrorContext::read;
  }
}

Outcome dialogue(const Script& script) {
  Outcome outcome = run_script(script, run_matrix_program);
  // What a failing write leaves of the records and frames is checked
  // against the run without it.
  if (script.fault == IoFailure::none) check_records(outcome.out_writes);
  if (script.fault != IoFailure::none && script.fault_stream == Stream::error) return outcome;
  const std::optional<Frame> frame = check_ending(outcome, errors_for(script));
  check(!frame || in_context(*frame), "a frame shows the wrong context for its error");
  return outcome;
}

// Reads of any size give the same run; so do the whole lines that a console
// delivers, once the input has a console's CR LF line ends, for a run that
// ends normally: the console's pause reads one line whatever it holds, and
// its line ends go out at other moments.
void check_deliveries(const Script& script, const Outcome& base) {
  if (reads_alike(script.input, SIZE_MAX)) {
    Script file = script;
    file.delivery = Delivery::file;
    Script pipe = script;
    pipe.delivery = Delivery::pipe;
    const Outcome by_file = dialogue(file);
    check(dialogue(pipe) == by_file, "a pipe and a file gave different runs");
    check(script.delivery == Delivery::console || base == by_file,
          "a file run differs from itself");
  }
  Script console = script;
  console.input = console_line_ends(script.input);
  if (!reads_alike(console.input, 127)) return;
  console.delivery = Delivery::console;
  Script file = console;
  file.delivery = Delivery::file;
  const Outcome by_console = dialogue(console);
  const Outcome by_file = dialogue(file);
  check(script.delivery != Delivery::console || base == by_console,
        "a console run differs from itself");
  if (by_file.status != 0) return;
  check(by_console.status == 0 && by_console.out == by_file.out,
        "a console and a file gave different bytes");
  // A CR inside a line ends a redirected reply but not a console's.
  bool inner_cr = false;
  for (std::size_t k = 0; k < console.input.size(); ++k) {
    if (console.input[k] == '\r' && console.input.compare(k, 2, "\r\n") != 0) inner_cr = true;
  }
  check(inner_cr || by_console.commands == by_file.commands,
        "a console and a file ran different commands");
}

// Redirected input cut at a line start: the run goes as the whole run did
// until the input ends, then ends with 6501; what it wrote is a prefix. A
// Ctrl+Z counts by where it stands in a block, and the cut changes the blocks.
void check_cut(const Script& script, const Outcome& whole, std::size_t line) {
  if (script.delivery == Delivery::console || script.input.find('\x1a') != std::string::npos)
    return;
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return;
  const Outcome cut = dialogue(cut_script(script, *at));
  check(whole.out.starts_with(cut.out),
        "input cut at a line start lost or changed bytes of the run");
  if (cut == whole) return;
  check(cut.status == 1 && parse_frames(cut.err)->front().number == 6501,
        "input cut at a line start did not end with 6501");
}

void check_read_failure(const Script& script, std::size_t line) {
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return;
  Script failing = cut_script(script, script.input.size());
  failing.read_failure_at = *at;
  check_failure_for_end(dialogue(failing), dialogue(cut_script(script, *at)), script.input);
}

// Writes fail once fault_room bytes are taken: the bytes before stay, a cut
// record of standard output raises the fault's error; everything else that
// fails is ignored and the run goes on as it would have.
void check_write_fault(const Script& script, const Outcome& clean) {
  const Outcome faulted = dialogue(script);
  if (script.fault_stream == Stream::error) {
    check(faulted.status == clean.status && faulted.out == clean.out &&
              faulted.err == clean.err.substr(0, script.fault_room),
          "a failing write to standard error changed the run");
    return;
  }
  check_output_fault(faulted, clean, script.fault, script.fault_room);
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  InputReader reader(data, size);
  const std::uint8_t flags = reader.byte();
  Script script;
  constexpr Delivery kDeliveries[] = {Delivery::file, Delivery::pipe, Delivery::console,
                                      Delivery::console};
  script.delivery = kDeliveries[flags & 3];
  script.output_is_device = (flags & 4) != 0;
  const IoFailure fault = fault_from_bits(flags >> 3);
  script.fault_stream = (flags & 0x20) != 0 ? Stream::error : Stream::output;
  const bool read_failure = (flags & 0x40) != 0;
  script.split_seed = reader.byte();
  const std::size_t line = reader.byte() % 32;
  script.fault_room = reader.byte() | static_cast<std::size_t>(reader.byte()) << 8;
  script.input = std::string(reader.rest());
  if (!small_enough(probe_dimensions(script))) return 0;

  const Outcome base = dialogue(script);
  check(dialogue(script) == base, "the same input gave a different run");
  check_deliveries(script, base);
  check_cut(script, base, line);
  if (read_failure) check_read_failure(script, line);
  if (fault != IoFailure::none) {
    Script faulted = script;
    faulted.fault = fault;
    check_write_fault(faulted, base);
  }
  return 0;
}

}  // namespace
}  // namespace matris::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return matris::fuzz::test_one_input(data, size);
}
