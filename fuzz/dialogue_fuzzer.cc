// The whole dialogue, banner to pause, over any input, with failing reads and
// writes. Besides crashes it checks that every run ends with status 0, or 1
// and one frame in its context, and the record rule; then one cross-check:
// that a file and a pipe give the same run, that a console and a file give
// the same bytes, that input cut at a line start leaves a prefix of the bytes
// of the whole run, that a failing read ends the run where the end of the
// input would, what a failing write leaves behind, or that the fast paths
// give the run that the byte-wise rules give.
//
// Input: flags (the high bit: short pieces), pipe seed, the cross-check (high three bits) and a
// line number (low five), the byte count after which writes fail, then the typed bytes. A run whose
// counts would cost too much stops after the dimension dialogue and is not checked; counts of any
// size whose matrices and products are small still run to the end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "matrix/int_matrix.h"
#include "matrix/matrix_program.h"

namespace matris::fuzz {
namespace {

constexpr std::size_t kMaxInput = 4096;
// Of the records a run would write: prompts for elements and printed rows.
// The costliest runs set the rate of the whole target; 1280 records of
// prompts still fill the 64 KiB of gathered output.
constexpr double kMaxRecords = 1280;
// Of the turns of the products' loops, and of the packing of a product's
// columns that its kernel does even without rows.
constexpr double kMaxTerms = 1 << 18;

enum Check : unsigned {
  kFileAndPipe,
  kConsoleAndFile,
  kCut,
  kReadFailure,
  kWriteFault,
  kRules,
  kChecks
};

double extent(std::int32_t count) { return std::max(count, 0); }

// The matrices are taken in the order A, B, C, D before anything else is
// asked; one whose byte count passes 32 bits raises 6773 at once.
bool cheap_enough(const Dimensions& d) {
  const std::int32_t taken[][2] = {
      {d.rows_a, d.cols_a}, {d.rows_b, d.cols_b}, {d.rows_a, d.cols_b}, {d.rows_a, d.cols_b}};
  for (const auto& [rows, columns] : taken) {
    std::uint32_t bytes = 0;
    if (!matrix_byte_count(rows, columns, bytes)) return true;
    if (static_cast<double>(bytes) / 4 > kMaxTerms) return false;
  }
  // Far past the bounds the estimates need not be exact.
  const double ra = extent(d.rows_a), ca = extent(d.cols_a), cb = extent(d.cols_b),
               rb = extent(d.rows_b);
  const double records = ra * ca + rb * cb + 2 * ra * (1 + cb / 6);
  const double terms = ra * ca * cb + ca * cb + ra * ca + rb * cb;
  return records <= kMaxRecords && terms <= kMaxTerms;
}

// The program, stopped after the dimension dialogue when its counts would
// cost too much; `skipped` tells so.
int run_program(bool& skipped) {
  const Dimensions counts = open_dialogue();
  skipped = !cheap_enough(counts);
  if (skipped) return 0;
  return complete_dialogue(counts);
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

Outcome dialogue(const Script& script, bool& skipped) {
  skipped = false;
  Outcome outcome = run_script(script, [&] { return run_program(skipped); });
  if (skipped) return outcome;
  // What a failing write leaves of the records and frames is checked
  // against the run without it.
  if (script.fault == IoFailure::none) check_records(outcome.out_writes);
  if (script.fault != IoFailure::none && script.fault_stream == Stream::error) return outcome;
  const std::optional<Frame> frame = check_ending(outcome, errors_for(script));
  check(!frame || in_context(*frame), "a frame shows the wrong context for its error");
  return outcome;
}

// The whole lines that a console delivers, once the input has a console's CR
// LF line ends, give the same run as a file for a run that ends normally: the
// console's pause reads one line whatever it holds, and its line ends go out
// at other moments.
void check_console(const Script& script, const Outcome& base, const Runner& run) {
  const std::optional<ConsoleAndFile> runs = run_console_and_file(script, base, 127, run);
  if (!runs || runs->file.status != 0) return;
  check(runs->console.status == 0 && runs->console.out == runs->file.out,
        "a console and a file gave different bytes");
  // A CR inside a line ends a redirected reply but not a console's.
  const std::string& input = runs->script.input;
  bool inner_cr = false;
  for (std::size_t k = 0; k < input.size(); ++k) {
    if (input[k] == '\r' && input.compare(k, 2, "\r\n") != 0) inner_cr = true;
  }
  check(inner_cr || runs->console.commands == runs->file.commands,
        "a console and a file ran different commands");
}

// Redirected input cut at a line start: the run goes as the whole run did
// until the input ends, then ends with 6501; what it wrote is a prefix.
void check_cut(const Script& script, const Outcome& whole, const Runner& run, std::size_t line) {
  if (script.delivery == Delivery::console || !cut_reads_alike(script.input)) return;
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return;
  const Outcome cut = run(cut_script(script, *at));
  check(whole.out.starts_with(cut.out),
        "input cut at a line start lost or changed bytes of the run");
  if (cut == whole) return;
  check(cut.status == 1 && parse_frames(cut.err)->front().number == 6501,
        "input cut at a line start did not end with 6501");
}

// A read that fails at a line start ends the run as the end of the input
// there would. Both runs must settle on the counts of the whole run, or end
// before they are settled, which only input that a cut reads alike promises.
void check_read_failure(const Script& script, const Runner& run, std::size_t line) {
  if (!cut_reads_alike(script.input)) return;
  const std::optional<std::size_t> at = line_start(script.input, line);
  if (!at) return;
  Script failing = cut_script(script, script.input.size());
  failing.read_failure_at = *at;
  check_failure_for_end(run(failing), run(cut_script(script, *at)), script.input);
}

// Writes fail once fault_room bytes are taken: the bytes before stay, a cut
// record of standard output raises the fault's error; everything else that
// fails is ignored and the run goes on as it would have.
void check_write_fault(const Script& script, const Outcome& clean, const Runner& run) {
  const Outcome faulted = run(script);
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
  script.short_pieces = (flags & 0x80) != 0;
  script.split_seed = reader.byte();
  const std::uint8_t check_and_line = reader.byte();
  const unsigned selector = (check_and_line >> 5) % kChecks;
  const std::size_t line = check_and_line % 32;
  script.fault_room = reader.byte() | static_cast<std::size_t>(reader.byte()) << 8;
  script.input = std::string(reader.rest());

  const Script first = first_script(script, selector, kFileAndPipe, kConsoleAndFile, 127);
  bool skipped = false;
  const Outcome base = dialogue(first, skipped);
  if (skipped) return 0;
  // A cross-check's runs have the counts of the first run, or end before
  // they are settled; those that do not are a finding of their own.
  const Runner run = [](const Script& s) {
    bool stopped = false;
    Outcome outcome = dialogue(s, stopped);
    check(!stopped, "a cross-check's run settled on other counts");
    return outcome;
  };
  if (runs_check(selector, kFileAndPipe)) check_file_and_pipe(first, base, run);
  if (runs_check(selector, kConsoleAndFile)) check_console(first, base, run);
  if (runs_check(selector, kCut)) check_cut(first, base, run, line);
  if (runs_check(selector, kReadFailure)) check_read_failure(first, run, line);
  if (runs_check(selector, kWriteFault) && fault != IoFailure::none) {
    Script faulted = first;
    faulted.fault = fault;
    check_write_fault(faulted, base, run);
  }
  if (runs_check(selector, kRules)) check_rules(first, base, run);
  return 0;
}

}  // namespace
}  // namespace matris::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return matris::fuzz::run_target(data, size, matris::fuzz::test_one_input);
}
