// What the fuzz targets share: a reader of the fuzz input, one run of the
// console layer over the scripted fake platform, the runs that compare one
// input's deliveries, and the checks of what a run wrote that hold for every
// target.
//
// Each execution runs its input once and then one cross-check, chosen by bits
// of the input, so that every check runs on its share of the inputs. With
// MATRIS_FUZZ_EVERY_CHECK set, every check runs on every input (the replays of
// the corpus); with MATRIS_FUZZ_TWICE set, each input is run twice and both
// must give the same runs.
#ifndef MATRIS_FUZZ_FUZZ_SUPPORT_H_
#define MATRIS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/runtime_error.h"
#include "platform/fake_platform.h"

namespace matris::fuzz {

// A broken property is a finding like a crash: says what broke and aborts.
[[noreturn]] void fail(std::string_view what);
inline void check(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// Takes values off the front of the fuzz input; past its end every value is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t byte();
  std::uint32_t u32();
  std::string_view bytes(std::size_t count);
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// How standard input reaches the program.
enum class Delivery {
  file,     // one block after another, as a regular file gives them
  pipe,     // in pieces cut at places drawn from split_seed, a pipe that can be looked into
  console,  // one typed line per read, its LF presented as CR LF
};

// How the fake platform is set up for one run.
struct Script {
  std::string input;
  Delivery delivery = Delivery::file;
  bool output_is_device = false;
  std::uint32_t split_seed = 0;
  // A read fails here (an input offset at the start of a line) instead of
  // going on with the rest of the input.
  std::optional<std::size_t> read_failure_at;
  // Writes to fault_stream fail with `fault` once fault_room bytes are taken.
  Stream fault_stream = Stream::output;
  IoFailure fault = IoFailure::none;
  std::size_t fault_room = 0;
  // The steps that take a run of statements on threads cut it into pieces
  // small enough that a run of a few hundred lines reaches the threads.
  bool short_pieces = false;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  PieceLog out_writes;                  // what a console gets: its writes, or the pieces gathered
  std::vector<std::string> commands;    // every command line the pause ran
  std::vector<std::int32_t> variables;  // what the program's variables held at its end
  bool operator==(const Outcome&) const = default;
};

// Runs one fuzz input through `test`, twice when MATRIS_FUZZ_TWICE is set;
// each target's LLVMFuzzerTestOneInput calls it.
int run_target(const std::uint8_t* data, std::size_t size,
               int (*test)(const std::uint8_t*, std::size_t));

// True when this execution runs cross-check `check`: the one that `selector`
// names, or every one.
bool runs_check(unsigned selector, unsigned check);

// Starts the console layer on a fake set up by `script`, runs `program`
// through run_console_program, and returns how the process ended, with the
// values `variables` held at its end. The fake is told where the input ends,
// so a run never misuses it; if it still reports a misuse, that is a finding.
Outcome run_script(const Script& script, const std::function<int()>& program,
                   std::span<const std::int32_t> variables = {});

// One run of a target's program for a script.
using Runner = std::function<Outcome(const Script&)>;

// Reads of any size give the same run: the script delivered as a file and as
// a pipe, when its input reads alike, must give the same outcome. `base` is
// the run of `script` as it is.
void check_file_and_pipe(const Script& script, const Outcome& base, const Runner& run);

// The fast paths do what the byte-wise rules do: the script run again with
// them off must give the same outcome as `base`, its run with them on, to the
// bytes, statuses, pieces, commands and variables. Runs nothing in a build
// without the fast-path switch.
void check_rules(const Script& script, const Outcome& base, const Runner& run);

// The script with its input as a console delivers it: CR LF line ends, one
// line to a read; nothing when a line would be longer than `longest_line`.
std::optional<Script> console_script(const Script& script, std::size_t longest_line);

// The script that a run of an execution starts with, so that the check that
// `selector` chose needs one run more: a console's input is taken from a file
// for the file-and-pipe check, and the console's own script for the console
// check. With every check on, the script as it is.
Script first_script(const Script& script, unsigned selector, unsigned file_and_pipe,
                    unsigned console_and_file, std::size_t longest_line);

// The console's script and its bytes from a file, run.
struct ConsoleAndFile {
  Script script;  // the console's
  Outcome console;
  Outcome file;
};

// Both runs, when console_script gives a script; `base` is reused when it is
// the console's run.
std::optional<ConsoleAndFile> run_console_and_file(const Script& script, const Outcome& base,
                                                   std::size_t longest_line, const Runner& run);

// The script with its input cut at `length` bytes; no fault is kept.
Script cut_script(const Script& script, std::size_t length);

struct Frame {
  std::int32_t number = 0;
  ErrorContext context = ErrorContext::general;
  bool operator==(const Frame&) const = default;
};

// The frames on standard error, or nothing when it holds anything else.
std::optional<std::vector<Frame>> parse_frames(std::string_view err);

// The ending rule: status 0 and nothing on standard error, or status 1 and
// exactly one frame whose number is one of `allowed`. Returns that frame.
std::optional<Frame> check_ending(const Outcome& outcome, std::span<const std::int32_t> allowed);

// The record rule on the writes to standard output: no record is longer than
// 79 characters, and every record but the first of the run has one line end
// written before it. A write longer than a line end that itself ends in CR LF
// is the pause's message, after which only the close-down's line end may come.
void check_records(const PieceLog& out_writes);

// The fault that two bits of a fuzz input name: none, access denied, disk
// full or another failure.
IoFailure fault_from_bits(unsigned bits);

// Writes to standard output failed with `fault` once `room` bytes were taken.
// The bytes before stay. A record that is cut raises 6421 (access denied) or
// 6422 in the WRITE context, unless the fault is one that is ignored; a cut
// line end or pause message is ignored and the run goes on as `clean` did.
void check_output_fault(const Outcome& faulted, const Outcome& clean, IoFailure fault,
                        std::size_t room);

// A read that failed where the input would have ended leaves the same run,
// with 6500 in place of 6501 (a Ctrl+Z in the input may raise 6501 first).
void check_failure_for_end(const Outcome& failed, const Outcome& ended, std::string_view input);

// True when the input cut at a line start, or with a read failing there,
// reads as the whole input did up to that point: it holds no Ctrl+Z. A Ctrl+Z
// ends the input by where it stands in its block, and the cut moves the end
// of the block around it, so the cut's run may settle on other counts or go
// on where the whole run ended.
bool cut_reads_alike(std::string_view input);

// True when the input can be read the same whatever the size of its reads:
// it has no Ctrl+Z, whose meaning depends on where a read ends, and its last
// line is complete. `longest_line` bounds the length of each line.
bool reads_alike(std::string_view input, std::size_t longest_line);

// The input with each line end as a console delivers it: CR LF.
std::string console_line_ends(std::string_view input);

// The offset at which line `line` of the input starts, if it has that many.
std::optional<std::size_t> line_start(std::string_view input, std::size_t line);

}  // namespace matris::fuzz

#endif  // MATRIS_FUZZ_FUZZ_SUPPORT_H_
