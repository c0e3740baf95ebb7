/*
 * Checks the pause against a fake platform that is given its input beforehand and records reads,
 * writes, discards and child runs. Each test sets up the fake before init_console_layer, then
 * calls closing_pause or run_command_line and compares what was recorded. Console and redirected
 * replies are tested apart, because they are read by different code with different rules for a
 * reply that does not fit.
 */
#include "console/closing_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/layer_state.h"
#include "console/output_statement.h"
#include "console/runtime_error.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

using namespace std::string_literals;

// It is 43 characters long without its zero byte, which is the length that run passes.
constexpr char kMessage[] = "Programi sonlandirmak icin enter a basiniz.";

struct Pause {
  FakePlatform fake;

  // A console that serves both ends, with one typed reply.
  void console_reply(const std::string& typed) {
    // Input as a character device sends the reply through one platform read that must end in CR
    // LF, instead of through the record reader.
    fake.set_character_device(Stream::input, true);
    fake.set_character_device(Stream::output, true);
    fake.add_input(typed);
    init_console_layer(fake);
  }
  void run() { closing_pause(kMessage, 43); }
};

// Only trailing blanks and tabs are trimmed, so " x" counts as two characters and runs with its
// blank, while "x \t " shrinks to one and runs nothing. The cut at the NUL comes before the trim:
// "ab \0cd" becomes "ab " and then "ab".
TEST(ClosingPause, RunsRepliesOfTwoOrMoreCharactersAfterTrimming) {
  const struct {
    std::string reply;
    std::vector<std::string> runs;
  } cases[] = {
      {"", {}},
      {"x", {}},
      {"x \t ", {}},
      {" \t  ", {}},
      {" x", {" x"}},
      {"ls", {"ls"}},
      {"ls -l \t", {"ls -l"}},
      {"\tab", {"\tab"}},
      // The interpreter would get the text up to its first NUL, and no further.
      {"x\0yz"s, {}},
      {"ab \0cd"s, {"ab"}},
      {"\0echo hidden"s, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Pause p;
    p.console_reply(c.reply + "\r\n");
    p.run();
    std::vector<std::string> runs;
    for (const ChildRun& run : p.fake.runs()) runs.push_back(run.command);
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(ClosingPause, ConsoleReplyRunsWholeOrNotAtAll) {
  // With CR LF, 126 characters fill the 128 bytes of the reply exactly, so this is the longest
  // console reply that can run. One more pushes the LF out of the read, and the full buffer
  // without a line end leads to a discard. The 14 bytes of the "rm" case also lack CR LF but do
  // not fill the buffer, so nothing is discarded and nothing runs.
  const std::string longest(126, 'a');
  const FakeEvent kDiscard{FakeEvent::Kind::discard, Stream::input, ""};
  const struct {
    const char* name;
    std::string read;  // what the console's read of 128 bytes delivers
    std::vector<FakeEvent> after;
  } cases[] = {
      {"126 characters", longest + "\r\n", {{FakeEvent::Kind::run, Stream::input, longest}}},
      {"127 characters: the LF is left", longest + "b\r", {kDiscard}},
      {"a longer line", longest + "bc", {kDiscard}},
      {"a line ended by the end-of-input key", "rm -r build/ab", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pause p;
    p.console_reply(c.read);
    p.run();
    using K = FakeEvent::Kind;
    const std::vector<FakeEvent>& events = p.fake.events();
    const auto read = std::find_if(events.begin(), events.end(),
                                   [](const FakeEvent& event) { return event.kind == K::read; });
    // Must hold before the next line, which steps past the read that was found.
    ASSERT_NE(read, events.end());
    // Comparing everything after the read, not just the runs, also shows that no discard happens
    // when none is due.
    EXPECT_EQ(std::vector<FakeEvent>(read + 1, events.end()), c.after);
  }
}

// On a console a failed read counts as length 0 and the pause ends quietly; redirected input
// raises an error instead.
TEST(ClosingPause, ConsoleReadFailureIsAnEmptyReply) {
  Pause p;
  p.fake.set_character_device(Stream::input, true);
  p.fake.set_character_device(Stream::output, true);
  p.fake.add_read_failure(IoFailure::other);
  init_console_layer(p.fake);
  p.run();
  EXPECT_TRUE(p.fake.runs().empty());
}

TEST(ClosingPause, WritesThePendingLineEndAndTheMessageAndKeepsThePendingMark) {
  Pause p;
  p.fake.add_input("\n");
  init_console_layer(p.fake);
  OutputStatement out;
  // The finished statement leaves its line end pending. The pause writes that CR LF itself,
  // without clearing the mark, so the mark is still set afterwards.
  out.begin();
  out.put_text("[ 35]");
  out.end();
  p.run();
  EXPECT_EQ(p.fake.written(Stream::output), std::string("[ 35]\r\n") + kMessage + "\r\n");
  EXPECT_TRUE(output_unit().line_end_pending());
}

TEST(ClosingPause, AbsentMessageShowsTheStandardText) {
  Pause p;
  p.fake.add_input("\n");
  init_console_layer(p.fake);
  closing_pause(nullptr, 0);
  EXPECT_EQ(p.fake.written(Stream::output),
            "Pause - Please enter a blank line (to continue) or a DOS command.\r\n");
}

TEST(ClosingPause, RedirectedReplyIsTheNextLineOfTheInputIfItFits) {
  // This fills the 128 characters of the reply. Blanks and tabs beyond them are dropped without
  // harm, but any other character there makes the whole reply run nothing, even where a NUL would
  // have cut it to "ab". With 127 letters and 10 blanks, one blank is stored, nine are dropped and
  // the trim removes the stored one.
  const std::string longest(128, 'z');
  const struct {
    std::string input;
    std::vector<std::string> runs;
  } cases[] = {
      {"echo one\nrest\n", {"echo one"}},
      {"echo two\r\n", {"echo two"}},
      {"echo three", {"echo three"}},  // a last line without a line end
      {longest + " \t \n", {longest}},
      {longest.substr(1) + std::string(10, ' ') + "\n", {longest.substr(1)}},
      // One more character would have been dropped: nothing runs.
      {longest + "x\n", {}},
      {longest + "   x\r\n", {}},
      {"ab\0"s + longest + "\n", {}},
      {"ab \0cd\n"s, {"ab"}},
      // The whole input, 132 bytes: a full block that a block of one LF completes.
      {std::string(132, ' '), {}},
      {"echo" + std::string(127, ' ') + "\r", {"echo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Pause p;
    p.fake.add_input(c.input);
    p.fake.end_input();
    init_console_layer(p.fake);
    p.run();
    std::vector<std::string> runs;
    // Text after the first line, such as "rest", must not show up here as a second command.
    for (const ChildRun& run : p.fake.runs()) runs.push_back(run.command);
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(ClosingPause, RedirectedInputAtItsEndRaisesInTheWriteContext) {
  const struct {
    IoFailure failure;
    std::int32_t number;
  } cases[] = {{IoFailure::end_of_input, 6501}, {IoFailure::other, 6500}};
  for (const auto& c : cases) {
    Pause p;
    p.fake.add_read_failure(c.failure);
    init_console_layer(p.fake);
    OutputStatement out;
    // An empty output statement comes first; the error from the failed reply read is then expected
    // to carry the write context, although it was reading that failed.
    out.begin();
    out.end();
    try {
      p.run();
      FAIL() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.context, ErrorContext::write);
    }
  }
}

// Only not_found moves on from COMSPEC to the default interpreter. An interpreter that was found
// but failed ends the attempt, so the command is not tried a second time.
TEST(ClosingPause, ChoosesTheInterpreter) {
  const struct {
    const char* name;
    std::optional<std::string> comspec;
    ChildOutcome comspec_outcome;
    std::optional<std::string> fallback;
    std::vector<std::string> attempts;
  } cases[] = {
      {"COMSPEC runs", "/opt/shell", ChildOutcome::ran, "/bin/sh", {"named /opt/shell ls"}},
      {"COMSPEC missing falls back",
       "/nope",
       ChildOutcome::not_found,
       "/bin/sh",
       {"named /nope ls", "system /bin/sh ls"}},
      {"COMSPEC failing gives up",
       "/opt/shell",
       ChildOutcome::failed,
       "/bin/sh",
       {"named /opt/shell ls"}},
      {"no COMSPEC", std::nullopt, ChildOutcome::ran, "/bin/sh", {"system /bin/sh ls"}},
      {"no interpreter anywhere", std::nullopt, ChildOutcome::ran, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    // Without COMSPEC the outcome in the row is not used.
    if (c.comspec) {
      fake.set_environment("COMSPEC", *c.comspec);
      fake.set_interpreter_outcome(*c.comspec, c.comspec_outcome);
    }
    fake.set_default_interpreter(c.fallback);
    init_console_layer(fake);
    // Called directly, so no message or reply is involved and the recorded runs come from the
    // choice of interpreter alone.
    run_command_line("ls");
    std::vector<std::string> attempts;
    // Only the interpreter found for the pause is run as the system's own.
    for (const ChildRun& run : fake.runs()) {
      const char* source = run.source == InterpreterSource::named ? "named " : "system ";
      attempts.push_back(source + run.interpreter + " " + run.command);
    }
    EXPECT_EQ(attempts, c.attempts);
  }
}

}  // namespace
}  // namespace matris
