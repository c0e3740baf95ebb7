#include "console/standard_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/closing_pause.h"
#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/input_statement.h"
#include "console/output_statement.h"
#include "console/runtime_error.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

void show(std::string_view text) {
  OutputStatement out;
  out.begin();
  out.put_text(text);
  out.end();
}

void show_prompt(std::int32_t i, std::int32_t j) {
  OutputStatement out;
  out.begin();
  out.put_integer(i);
  out.put_text(".Satir, ");
  out.put_integer(j);
  out.put_text(".Sutun degerini giriniz:");
  out.end();
}

std::int32_t ask() {
  std::int32_t value = 0;
  InputStatement in;
  in.begin();
  in.get_integer(value);
  in.end();
  return value;
}

// How standard output and input are connected for a run.
struct Ends {
  bool output_is_device = false;
  bool output_is_null_device = false;  // a device that is no terminal
  bool input_is_regular = false;
};

struct Outcome {
  int status = -1;
  std::string out, err;
  std::vector<FakeEvent> events;
  int output_writes = 0;
};

using K = FakeEvent::Kind;

// Runs `program` through the console layer with `input` as standard input,
// delivered a line to a read as a pipe or a terminal would. `fault`, if any,
// fails writes to standard output after `room` bytes.
Outcome run(Ends ends, std::string_view input, const std::function<int()>& program,
            IoFailure fault = IoFailure::none, std::size_t room = 0) {
  FakePlatform fake;
  fake.set_character_device(Stream::output, ends.output_is_device);
  if (ends.output_is_null_device) fake.set_null_device(Stream::output);
  fake.set_regular_file(Stream::input, ends.input_is_regular);
  while (!input.empty()) {
    const std::size_t line = std::min(input.find('\n'), input.size() - 1) + 1;
    fake.add_input(input.substr(0, line));
    input.remove_prefix(line);
  }
  fake.end_input();
  if (fault != IoFailure::none) fake.fail_writes(Stream::output, fault, room);
  Outcome result;
  init_console_layer(fake);
  // As the process entry does; a fatal termination ends the process sooner.
  result.status = run_until_exit([&] { fake.exit_process(run_console_program(program)); });
  result.out = fake.written(Stream::output);
  result.err = fake.written(Stream::error);
  result.events = fake.events();
  result.output_writes = static_cast<int>(fake.writes(Stream::output).size());
  return result;
}

// Everything written to standard output before the `n`th read, in one string.
std::string out_before_read(const Outcome& r, int n) {
  std::string out;
  for (const FakeEvent& event : r.events) {
    if (event.kind == K::read && n-- == 0) return out;
    if (event.kind == K::write && event.stream == Stream::output) out += event.bytes;
  }
  return out;
}

int prompts_and_pause() {
  for (std::int32_t i = 1; i <= 3; ++i) {
    show_prompt(i, 1);
    ask();
  }
  show("[ done ]");
  closing_pause("bye", 3);
  return 0;
}

TEST(StandardOutput, AFileGetsTheSameBytesInFewerWrites) {
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  const auto many_prompts = [] {
    for (std::int32_t i = 1; i <= 3000; ++i) show_prompt(i, i % 7);
    return 0;
  };
  const Outcome console = run({.output_is_device = true}, "", many_prompts);
  // A record and a line end each, and the close-down's line end.
  EXPECT_EQ(console.output_writes, 6000);
  // The null device is watched by no one: it is gathered as a file is.
  for (const Ends ends : {Ends{}, Ends{.output_is_null_device = true}}) {
    const Outcome gathered = run(ends, "", many_prompts);
    EXPECT_EQ(gathered.out, console.out);
    // 168 KB: two nearly full buffers, the rest at the end, the close-down's line end.
    EXPECT_EQ(gathered.output_writes, static_cast<int>(console.out.size() / kOutputBufferSize) + 2);
    for (const FakeEvent& event : gathered.events) {
      EXPECT_LE(event.bytes.size(), kOutputBufferSize);
    }
  }
}

TEST(StandardOutput, AReadThatCanWaitFindsEveryPromptWritten) {
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  const std::string input = "1\n2\n3\n\n";
  const Outcome console = run({.output_is_device = true}, input, prompts_and_pause);
  const Outcome pipe = run({}, input, prompts_and_pause);
  const Outcome file = run({.input_is_regular = true}, input, prompts_and_pause);
  EXPECT_EQ(pipe.out, console.out);
  EXPECT_EQ(file.out, console.out);
  // Every wait of a pipe's driver comes after what a console would have shown.
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(out_before_read(pipe, n), out_before_read(console, n));
  }
  // A regular file never makes the reader wait: its reads need no flush.
  EXPECT_EQ(out_before_read(file, 0), "");
}

TEST(StandardOutput, ThePauseAndAChildFindEverythingWritten) {
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  const struct {
    const char* name;
    std::function<int()> program;
    std::vector<FakeEvent> events;
  } cases[] = {
      {"pause",
       [] {
         show("result");
         closing_pause("bye", 3);
         return 0;
       },
       {{K::write, Stream::output, "result\r\nbye\r\n"},
        {K::read, Stream::input, "ls\n"},
        {K::run, Stream::input, "ls"},
        {K::write, Stream::output, "\r\n"}}},
      {"command",
       [] {
         show("result");
         run_command_line("ls");
         return 0;
       },
       {{K::write, Stream::output, "result"},
        {K::run, Stream::input, "ls"},
        {K::write, Stream::output, "\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run({.input_is_regular = true}, "ls\n", c.program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.events, c.events);
  }
}

TEST(StandardOutput, StandardErrorNeverOvertakesGatheredOutput) {
  const struct {
    const char* name;
    std::function<int()> program;
    int status;
  } cases[] = {
      {"run-time error",
       []() -> int {
         ask();
         show("shown");
         raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
       },
       1},
      {"fatal termination",
       []() -> int {
         ask();
         show("shown");
         fatal_termination("");
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run({.input_is_regular = true}, "5\n", c.program);
    EXPECT_EQ(r.status, c.status);
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events[0], (FakeEvent{K::read, Stream::input, "5\n"}));
    EXPECT_EQ(r.events[1], (FakeEvent{K::write, Stream::output, "shown"}));
    EXPECT_EQ(r.events[2].kind, K::write);
    EXPECT_EQ(r.events[2].stream, Stream::error);
  }
}

// A write that fails after `room` bytes, at every byte of the run: gathered
// output ends the run exactly as per-record writes do, with the same bytes
// written, the same error number and the same status.
TEST(StandardOutput, FailuresSurfaceAsTheyWouldWriteByWrite) {
  const struct {
    const char* name;
    std::string input;
  } programs[] = {
      {"normal end", "1\n2\n3\n\n"},
      {"input error", "1\n2\nx\n"},
      {"end of input at the pause", "1\n2\n3\n"},
  };
  const IoFailure faults[] = {IoFailure::disk_full, IoFailure::access_denied, IoFailure::other};
  for (const auto& p : programs) {
    const std::size_t length =
        run({.output_is_device = true}, p.input, prompts_and_pause).out.size();
    for (const IoFailure fault : faults) {
      for (std::size_t room = 0; room <= length; ++room) {
        SCOPED_TRACE(std::string(p.name) + ", fault " + std::to_string(static_cast<int>(fault)) +
                     ", room " + std::to_string(room));
        const Outcome console =
            run({.output_is_device = true}, p.input, prompts_and_pause, fault, room);
        for (const bool regular : {false, true}) {
          const Outcome file =
              run({.input_is_regular = regular}, p.input, prompts_and_pause, fault, room);
          EXPECT_EQ(file.status, console.status);
          EXPECT_EQ(file.out, console.out);
          EXPECT_EQ(file.err, console.err);
        }
      }
    }
  }
}

}  // namespace
}  // namespace matris
