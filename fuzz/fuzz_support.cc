#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <sched.h>
#endif

#include "console/console_unit.h"
#include "console/fast_paths.h"

namespace matris::fuzz {
namespace {

// Leaves the text untouched when the prefix is not there, so a caller can try several alternatives
// in turn on the same text.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Cheap and repeatable: the same seed always cuts a pipe the same way.
std::uint32_t next_random(std::uint32_t& state) {
  // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on any
  // platform. The high half is returned because the low bits of such a generator repeat after
  // short periods.
  state = state * 1664525u + 1013904223u;
  return state >> 16;
}

// A quarter of the seeds cut large pieces, which hold many blocks: a step
// that looks into the pipe takes them at once.
void add_pipe_pieces(FakePlatform& fake, std::string_view bytes, std::uint32_t& state,
                     std::uint32_t largest) {
  while (!bytes.empty()) {
    // An empty piece would read as the end of the input.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 + next_random(state) % largest);
    fake.add_input(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
  }
}

// Hands over one line at a time, with a bare LF turned into CR LF: "5\n6" goes out as "5\r\n" and
// then "6". A last line without LF goes as it stands.
void add_console_lines(FakePlatform& fake, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string_view line = bytes.substr(0, length);
    if (line.ends_with('\n') && !line.ends_with("\r\n")) {
      static std::string shaped;
      shaped.assign(line.substr(0, line.size() - 1)).append("\r\n");
      fake.add_input(shaped);
    } else {
      fake.add_input(line);
    }
    bytes.remove_prefix(length);
  }
}

void add_input(FakePlatform& fake, const Script& script, std::string_view bytes,
               std::uint32_t& state) {
  if (bytes.empty()) return;
  switch (script.delivery) {
    case Delivery::file:
      fake.add_input(bytes);
      break;
    case Delivery::pipe:
      add_pipe_pieces(fake, bytes, state, script.split_seed >= 0xC0 ? 1024 : 48);
      break;
    case Delivery::console:
      add_console_lines(fake, bytes);
      break;
  }
}

void set_up(FakePlatform& fake, const Script& script) {
  const bool console = script.delivery == Delivery::console;
  // A pipe that the program can look into, as the flavours' pipes are.
  if (script.delivery == Delivery::pipe) fake.set_input_pipe();
  fake.set_character_device(Stream::input, console);
  fake.set_character_device(Stream::output, script.output_is_device);
  std::uint32_t state = script.split_seed;
  const std::string_view input = script.input;
  // A file is a regular file, read ahead as the flavours read one, unless its
  // read is to fail.
  if (script.delivery == Delivery::file && !script.read_failure_at) {
    fake.set_input_file(input);
  }
  const std::size_t failure_at =
      std::min(script.read_failure_at.value_or(input.size()), input.size());
  if (script.delivery != Delivery::file || script.read_failure_at) {
    add_input(fake, script, input.substr(0, failure_at), state);
  }
  if (script.read_failure_at) {
    fake.add_read_failure(IoFailure::other);
    add_input(fake, script, input.substr(failure_at), state);
  }
  fake.end_input();
  if (script.fault != IoFailure::none) {
    fake.fail_writes(script.fault_stream, script.fault, script.fault_room);
  }
}

// Every run of the execution under way, folded in; two executions of one
// input must reach the same value.
std::uint64_t digest = 0;

void fold(const void* bytes, std::size_t count) {
  const auto* const p = static_cast<const unsigned char*>(bytes);
  for (std::size_t k = 0; k < count; ++k) digest = (digest ^ p[k]) * 0x100000001b3u;
  digest = (digest ^ count) * 0x100000001b3u;  // so that pieces cannot run together
}

void fold(std::string_view text) { fold(text.data(), text.size()); }

// Folds the pieces as well as the joined output, so two executions that write the same bytes cut
// differently get different digests.
void fold(const Outcome& outcome) {
  fold(&outcome.status, sizeof outcome.status);
  fold(outcome.out);
  fold(outcome.err);
  for (const std::string_view piece : outcome.out_writes) fold(piece);
  for (const std::string& command : outcome.commands) fold(command);
  fold(outcome.variables.data(), outcome.variables.size() * sizeof(std::int32_t));
}

bool environment_set(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Starts the layer again on a console that gathers nothing, so that between
// runs it holds the same storage whatever the run before it took: what an
// execution takes from the heap it gives back, and the engine looks for a
// leak (running the input again) only when there is one.
void rest_layer() {
  static FakePlatform idle;
  idle.set_character_device(Stream::output, true);
  init_console_layer(idle);
}

// How many times smaller than the program's a script's short pieces are: the
// inputs here are a few thousand bytes.
constexpr unsigned kShortPieceDivisor = 16;

// The cores that the steps choose their threads for, whatever the machine
// has: a layout thread or more and a writer for a run of a few pieces, as on
// a machine of many cores, and the same on every machine.
constexpr unsigned kStepCores = 6;

// Every edge of the program bumps a counter of coverage, and every compare
// feeds the engine's tables: threads that run the program's code at the
// same time on several processors fight over those lines of the cache and
// take about ten times the processor time that they take on one (and a
// campaign's processes slow each other down). So while a run whose steps
// may go on threads lasts (a script's short pieces: no other run of these
// inputs is long enough), the process keeps to the one processor it is on,
// and the steps' threads, which the run starts and joins, take turns on it.
// Between such runs it may move, as any process, to a processor less busy.
class OneProcessor {
 public:
  explicit OneProcessor(bool wanted) {
#if defined(__linux__)
    CPU_ZERO(&usable_);
    if (!wanted || sched_getaffinity(0, sizeof usable_, &usable_) != 0) return;
    const int now = sched_getcpu();
    if (now < 0 || CPU_COUNT(&usable_) <= 1) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(now, &one);
    kept_ = sched_setaffinity(0, sizeof one, &one) == 0;
#else
    static_cast<void>(wanted);
#endif
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  ~OneProcessor() {
#if defined(__linux__)
    if (kept_) sched_setaffinity(0, sizeof usable_, &usable_);
#endif
  }

 private:
#if defined(__linux__)
  cpu_set_t usable_{};
#endif
  bool kept_ = false;
};

// Both switches are read once, when the process starts; changing the environment later has no
// effect. A variable that is set but empty counts as not set.
const bool kEveryCheck = environment_set("MATRIS_FUZZ_EVERY_CHECK");
const bool kTwice = environment_set("MATRIS_FUZZ_TWICE");

}  // namespace

int run_target(const std::uint8_t* data, std::size_t size,
               int (*test)(const std::uint8_t*, std::size_t)) {
  // The digest starts from the same value before both executions; otherwise the second would go on
  // from the first and never compare equal. Runs are folded in only when kTwice is set, so without
  // it there is nothing to compare.
  digest = 0xcbf29ce484222325u;
  test(data, size);
  if (!kTwice) return 0;
  const std::uint64_t first = digest;
  digest = 0xcbf29ce484222325u;
  test(data, size);
  check(digest == first, "the same input gave different runs");
  return 0;
}

// Normally an input pays for the one cross-check it selects. With kEveryCheck the selector is
// ignored and the same input goes through them all.
bool runs_check(unsigned selector, unsigned check) { return kEveryCheck || selector == check; }

// The precision in the format is needed because a string_view need not end in a NUL. Aborting
// makes the fuzzing engine count the input as a crash and keep it.
void fail(std::string_view what) {
  std::fprintf(stderr, "\nproperty broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Past the end it gives 0 instead of failing, so a short input still decodes to a full script with
// zero for what is missing.
std::uint8_t InputReader::byte() {
  if (rest_.empty()) return 0;
  const auto value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return value;
}

// Lowest byte first: 01 02 00 00 gives 0x0201, which is 513. Bytes that are missing count as 0.
std::uint32_t InputReader::u32() {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(byte()) << shift;
  return value;
}

// substr clamps the count to what is left, and the prefix removed is the size really taken, since
// removing more than the view holds is undefined.
std::string_view InputReader::bytes(std::size_t count) {
  const std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(taken.size());
  return taken;
}

Outcome run_script(const Script& script, const std::function<int()>& program,
                   std::span<const std::int32_t> variables) {
  FakePlatform::set_misuse_handler([](std::string_view what) { fail(what); });
  FakePlatform fake;
  set_up(fake, script);
  set_step_piece_divisor(script.short_pieces ? kShortPieceDivisor : 1);
  set_step_cores(kStepCores);
  const OneProcessor one_processor(script.short_pieces);
  init_console_layer(fake);
  Outcome outcome;
  outcome.status = run_console_program(program);
  // Output that is gathered goes out in few large writes; the pieces it was
  // gathered from are what a console gets.
  PieceLog output = fake.take_writes(Stream::output);
  if (fake.gathered().empty()) {
    outcome.out = output.bytes();
    outcome.out_writes = std::move(output);
  } else {
    outcome.out = std::move(output).take_bytes();
    outcome.out_writes = fake.take_gathered();
  }
  outcome.err = fake.take_writes(Stream::error).take_bytes();
  for (const ChildRun& run : fake.runs()) {
    if (run.outcome == ChildOutcome::ran) outcome.commands.push_back(run.command);
  }
  outcome.variables.assign(variables.begin(), variables.end());
  if (kTwice) fold(outcome);
  rest_layer();
  return outcome;
}

// The base run stands in for whichever side has its delivery, so one more run is enough, or two
// when the base came from a console. SIZE_MAX means that no line is too long here.
void check_file_and_pipe(const Script& script, const Outcome& base, const Runner& run) {
  if (!reads_alike(script.input, SIZE_MAX)) return;
  Script file = script;
  file.delivery = Delivery::file;
  Script pipe = script;
  pipe.delivery = Delivery::pipe;
  const Outcome by_file = script.delivery == Delivery::file ? base : run(file);
  const Outcome by_pipe = script.delivery == Delivery::pipe ? base : run(pipe);
  check(by_pipe == by_file, "a pipe and a file gave different runs");
}

void check_rules(const Script& script, const Outcome& base, const Runner& run) {
  if (!kFastPathSwitch) return;
  // The switch is global. It has to be back on before anything else runs, or later runs would use
  // the byte-wise rules too and the comparison would show nothing.
  set_fast_paths(false);
  const Outcome by_rules = run(script);
  set_fast_paths(true);
  check(by_rules == base, "the fast paths and the byte-wise rules gave different runs");
}

// The length limit is applied after the line ends are converted, so the CR counts towards it:
// "12\n" becomes "12\r\n", a line of 3. Gives nothing when the input would not read the same on a
// console.
std::optional<Script> console_script(const Script& script, std::size_t longest_line) {
  Script console = script;
  console.input = console_line_ends(script.input);
  if (!reads_alike(console.input, longest_line)) return std::nullopt;
  console.delivery = Delivery::console;
  return console;
}

// Shapes the first run so that the selected check can use it as one of its two sides and save a
// run. When every check is to run, no single shape suits them all, so the script stays as it is.
Script first_script(const Script& script, unsigned selector, unsigned file_and_pipe,
                    unsigned console_and_file, std::size_t longest_line) {
  if (kEveryCheck) return script;
  Script first = script;
  if (selector == file_and_pipe && first.delivery == Delivery::console) {
    first.delivery = Delivery::file;
  }
  if (selector == console_and_file) {
    if (std::optional<Script> console = console_script(script, longest_line)) first = *console;
  }
  return first;
}

std::optional<ConsoleAndFile> run_console_and_file(const Script& script, const Outcome& base,
                                                   std::size_t longest_line, const Runner& run) {
  std::optional<Script> console = console_script(script, longest_line);
  if (!console) return std::nullopt;
  ConsoleAndFile runs;
  runs.script = *console;
  // The base run can be reused only if it came from a console and its input already had CR LF line
  // ends; otherwise it read other bytes than the converted script holds.
  const bool base_is_console =
      script.delivery == Delivery::console && runs.script.input == script.input;
  runs.console = base_is_console ? base : run(runs.script);
  Script file = runs.script;
  file.delivery = Delivery::file;
  runs.file = run(file);
  return runs;
}

// Also clears the read failure and the write fault, so a call with the full length gives a plain
// copy of the script. The length is clamped because resize would otherwise pad the input with NUL
// bytes.
Script cut_script(const Script& script, std::size_t length) {
  Script cut = script;
  cut.input.resize(std::min(length, cut.input.size()));
  cut.read_failure_at.reset();
  cut.fault = IoFailure::none;
  return cut;
}

// Reads frames until the text is used up; anything that does not fit gives nullopt, while empty
// text gives an empty list. For example, "\r\nrun-time error F6501: READ(CON)\r\n- text\r\n" gives
// one frame with number 6501 and the read context. The entry with empty text matches anything, so
// it must stay last in the table.
std::optional<std::vector<Frame>> parse_frames(std::string_view err) {
  constexpr struct {
    std::string_view text;
    ErrorContext context;
  } kContexts[] = {{": READ(CON)", ErrorContext::read},
                   {": WRITE(CON)", ErrorContext::write},
                   {": CLOSE(CON)", ErrorContext::close},
                   {"", ErrorContext::general}};
  std::vector<Frame> frames;
  while (!err.empty()) {
    if (!consume(err, "\r\nrun-time error F") || err.size() < 4) return std::nullopt;
    Frame frame;
    for (int k = 0; k < 4; ++k) {
      if (err[0] < '0' || err[0] > '9') return std::nullopt;
      frame.number = frame.number * 10 + (err[0] - '0');
      err.remove_prefix(1);
    }
    for (const auto& c : kContexts) {
      if (consume(err, c.text)) {
        frame.context = c.context;
        break;
      }
    }
    // The message line; in a statement context it may be empty, and then the
    // frame closes with a bare line end.
    const bool empty_text = frame.context != ErrorContext::general && consume(err, "\r\n\r\n");
    if (!empty_text) {
      if (!consume(err, "\r\n- ")) return std::nullopt;
      const std::size_t end = err.find("\r\n");
      if (end == std::string_view::npos || end == 0) return std::nullopt;
      // The line runs up to the first CR LF, so a CR or LF found inside it stands alone and makes
      // the frame malformed.
      if (err.substr(0, end).find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
      err.remove_prefix(end + 2);
    }
    frames.push_back(frame);
  }
  return frames;
}

// Returns the frame of a run that ended with status 1, and nothing for a normal end. The frame
// count is checked before front() is called, which needs a list that is not empty.
std::optional<Frame> check_ending(const Outcome& outcome, std::span<const std::int32_t> allowed) {
  if (outcome.status == 0) {
    check(outcome.err.empty(), "a normal end wrote to standard error");
    return std::nullopt;
  }
  check(outcome.status == 1, "the run ended with a status other than 0 or 1");
  const std::optional<std::vector<Frame>> frames = parse_frames(outcome.err);
  check(frames.has_value(), "standard error holds something other than error frames");
  check(frames->size() == 1, "a run that ended with status 1 did not write exactly one frame");
  const Frame frame = frames->front();
  check(std::find(allowed.begin(), allowed.end(), frame.number) != allowed.end(),
        "a frame shows a number that this run cannot raise");
  return frame;
}

void check_records(const PieceLog& out_writes) {
  // Tells the writes apart by shape: a bare CR LF is a line end, longer text that ends in CR LF is
  // the pause message, and the rest are records. A line end after the pause overwrites `last`, so
  // the counter is what remembers that the pause has been.
  enum class Last { nothing, line_end, record, pause } last = Last::nothing;
  int line_ends_after_pause = 0;
  for (const std::string_view write : out_writes) {
    if (write == "\r\n") {
      if (last == Last::pause || line_ends_after_pause > 0) ++line_ends_after_pause;
      check(line_ends_after_pause <= 1, "more than the close-down's line end after the pause");
      last = Last::line_end;
    } else if (write.size() > 2 && write.ends_with("\r\n")) {
      check(last != Last::pause && line_ends_after_pause == 0, "a second pause message");
      check(last != Last::record, "the pause message follows a record without its line end");
      last = Last::pause;
    } else {
      check(last != Last::pause && line_ends_after_pause == 0, "a record after the pause message");
      check(write.size() <= 79, "a record longer than 79 characters");
      check(last != Last::record, "two records without a line end between them");
      last = Last::record;
    }
  }
}

IoFailure fault_from_bits(unsigned bits) {
  constexpr IoFailure kFaults[] = {IoFailure::none, IoFailure::access_denied, IoFailure::disk_full,
                                   IoFailure::other};
  // Uses the low two bits and ignores the rest, so a caller can pass shifted flags without masking
  // them; 0 means no fault.
  return kFaults[bits & 3];
}

void check_output_fault(const Outcome& faulted, const Outcome& clean, IoFailure fault,
                        std::size_t room) {
  check(faulted.out == clean.out.substr(0, room), "a failing write lost or added bytes before it");
  bool record_cut = false;
  std::size_t offset = 0;
  // Offsets are those of the clean run. With room for 10 bytes, writes of 6, 2 and 5 end at 6, 8
  // and 13, so the third, a record, is cut. A record that starts after the room is used up counts
  // as well; a line end or the pause message does not.
  for (const std::string_view write : clean.out_writes) {
    offset += write.size();
    const bool record = write != "\r\n" && !write.ends_with("\r\n");
    if (offset > room && record) record_cut = true;
  }
  if (!record_cut || fault == IoFailure::other) {
    check(faulted.status == clean.status && faulted.err == clean.err &&
              faulted.commands == clean.commands,
          "an ignored write failure changed the run");
    return;
  }
  const std::optional<std::vector<Frame>> frames = parse_frames(faulted.err);
  check(faulted.status == 1 && frames && frames->size() == 1,
        "a cut record did not end the run with one frame");
  const Frame expected{fault == IoFailure::access_denied ? 6421 : 6422, ErrorContext::write};
  check(frames->front() == expected, "a cut record raised the wrong error");
}

// Both error texts must hold at least one frame when the status is not 0, since front() is taken
// without a test.
void check_failure_for_end(const Outcome& failed, const Outcome& ended, std::string_view input) {
  check(
      failed.status == ended.status && failed.out == ended.out && failed.commands == ended.commands,
      "a failing read and the end of the input left different runs");
  if (ended.status == 0) return;
  const Frame f = parse_frames(failed.err)->front();
  const Frame e = parse_frames(ended.err)->front();
  const bool ctrl_z = input.find('\x1a') != std::string_view::npos;
  // Equal frames are accepted for errors raised before the failure was reached. Two 6501 frames
  // pass only if the input holds a Ctrl+Z, which can end the input in both runs; without one, the
  // failing read has to show as 6500.
  const bool same = f == e && (e.number != 6501 || ctrl_z);
  const bool failure_for_end = e.number == 6501 && f.number == 6500 && f.context == e.context;
  check(same || failure_for_end, "a failing read did not raise 6500 where the input would end");
}

bool cut_reads_alike(std::string_view input) {
  return input.find('\x1a') == std::string_view::npos;
}

// Wants no Ctrl+Z, a LF at the end of any input that is not empty, and no line longer than the
// limit, its LF not counted. Because the input ends in LF, the find in the loop always succeeds.
bool reads_alike(std::string_view input, std::size_t longest_line) {
  if (!cut_reads_alike(input)) return false;
  if (!input.empty() && !input.ends_with('\n')) return false;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    if (lf > longest_line) return false;
    input.remove_prefix(lf + 1);
  }
  return true;
}

// Adds a CR only where a LF lacks one, so "a\nb\r\n\n" becomes "a\r\nb\r\n\r\n" and a second pass
// changes nothing. A CR elsewhere is kept.
std::string console_line_ends(std::string_view input) {
  std::string shaped;
  for (std::size_t k = 0; k < input.size(); ++k) {
    if (input[k] == '\n' && (k == 0 || input[k - 1] != '\r')) shaped += '\r';
    shaped += input[k];
  }
  return shaped;
}

std::optional<std::size_t> line_start(std::string_view input, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < line; ++k) {
    const std::size_t lf = input.find('\n', at);
    if (lf == std::string_view::npos) return std::nullopt;
    at = lf + 1;
  }
  return at;
}

}  // namespace matris::fuzz
