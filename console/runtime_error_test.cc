/*
 * Checks the exact bytes, streams and exit statuses with which errors end a run, using a fake
 * platform that records what is written. An error raised inside run_console_program comes back as
 * status 1 after the close-down, while fatal_termination leaves from within the program and is
 * observed through run_until_exit as status 3. Each fake gets init_console_layer before anything
 * is written through the layer.
 */
#include "console/runtime_error.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>

#include "console/console_unit.h"
#include "console/output_statement.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

// The number is passed in directly, so the error table plays no part here. In the last row an
// empty text drops the "- " but keeps its line end, which gives two CR LF pairs in a row.
TEST(RuntimeError, FramesTheMessageForEachContext) {
  const struct {
    ErrorContext context;
    std::string unit;
    std::string text;
    std::string frame;
  } cases[] = {
      {ErrorContext::read, "CON", "bad", "\r\nrun-time error F6101: READ(CON)\r\n- bad\r\n"},
      {ErrorContext::write, "CON", "bad", "\r\nrun-time error F6101: WRITE(CON)\r\n- bad\r\n"},
      {ErrorContext::close, "CON", "bad", "\r\nrun-time error F6101: CLOSE(CON)\r\n- bad\r\n"},
      {ErrorContext::general, "", "bad", "\r\nrun-time error F6101\r\n- bad\r\n"},
      {ErrorContext::read, "CON", "", "\r\nrun-time error F6101: READ(CON)\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // A new fake for each case keeps the expected bytes to that case's message alone.
    FakePlatform fake;
    init_console_layer(fake);
    write_error_message(6101, c.context, c.unit, c.text);
    EXPECT_EQ(fake.written(Stream::error), c.frame);
    EXPECT_EQ(fake.written(Stream::output), "");
  }
}

// The loop covers just the rows listed here, so a new code needs a row in this table as well as in
// the one it checks.
TEST(RuntimeError, EveryCodeShowsItsOwnNumberAndText) {
  const struct {
    ErrorCode code;
    std::int32_t shown;
  } cases[] = {{ErrorCode::overflow, 6100},
               {ErrorCode::bad_character, 6101},
               {ErrorCode::second_number_sign, 6302},
               {ErrorCode::bad_base, 6303},
               {ErrorCode::line_too_long, 6407},
               {ErrorCode::access_denied, 6421},
               {ErrorCode::disk_full, 6422},
               {ErrorCode::read_failed, 6500},
               {ErrorCode::end_of_input, 6501},
               {ErrorCode::zero_repeat_count, 6502},
               {ErrorCode::nested_repeat_count, 6503},
               {ErrorCode::quoted_value, 6504},
               {ErrorCode::no_console_memory, 6700},
               {ErrorCode::no_temporary_memory, 6763},
               {ErrorCode::no_matrix_memory, 6773},
               {ErrorCode::matrix_not_allocated, 6776}};
  std::set<std::string_view> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(shown_number(c.code), c.shown);
    EXPECT_FALSE(message_text(c.code).empty()) << c.shown;
    // After the frame's "- ", within the 79 columns of a console line.
    EXPECT_LE(message_text(c.code).size(), 77U) << c.shown;
    texts.insert(message_text(c.code));
  }
  // Equal sizes mean that no two codes share a text. This also exposes a code without a table row,
  // since the lookup would give it the overflow text a second time.
  EXPECT_EQ(texts.size(), std::size(cases));
}

// Runs a program that writes one record and then ends as `ending` does.
int run_after_record(FakePlatform& fake, std::string_view record, void (*ending)()) {
  // The program's 0 is returned only if `ending` comes back, so a status of 1 or 3 comes from the
  // ending. The record's line is still open when `ending` runs: its CR LF is not written by
  // out.end().
  init_console_layer(fake);
  return run_console_program([&]() -> int {
    OutputStatement out;
    out.begin();
    out.put_text(record);
    out.end();
    ending();
    return 0;
  });
}

TEST(RuntimeError, RaiseEndsTheRunWithStatusOneAfterTheCloseDown) {
  FakePlatform fake;
  const int status = run_after_record(fake, "prompt", [] {
    raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(fake.written(Stream::error),
            "\r\nrun-time error F6773\r\n- not enough memory for a matrix (it must also stay under "
            "4 GiB)\r\n");
  // The pending prompt line is ended by the close-down, after the message.
  EXPECT_EQ(fake.written(Stream::output), "prompt\r\n");
  // written() keeps the streams apart and cannot show their order; the last event shows that the
  // line end came after the message.
  EXPECT_EQ(fake.events().back(), (FakeEvent{FakeEvent::Kind::write, Stream::output, "\r\n"}));
}

// The exception is a plain std::bad_alloc, not a RuntimeError, yet the run reports it as
// no_console_memory, in the general frame without a unit.
TEST(RuntimeError, StorageRunningOutIsTheConsoleMemoryError) {
  FakePlatform fake;
  init_console_layer(fake);
  const int status = run_console_program([]() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(fake.written(Stream::error),
            "\r\nrun-time error F6700\r\n- not enough memory for the console\r\n");
}

TEST(RuntimeError, FatalTerminationSkipsTheCloseDown) {
  FakePlatform fake;
  // It ends the process at once, from inside the program.
  const int status =
      run_until_exit([&] { run_after_record(fake, "row", [] { fatal_termination(""); }); });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(fake.written(Stream::error),
            "\r\nProgram terminated by fatal error\r\n\r\nabnormal program termination\r\n");
  // No CR LF follows "row", unlike "prompt" above: the close-down that would end the line did not
  // run.
  EXPECT_EQ(fake.written(Stream::output), "row");
}

// The LF inside the detail is written as CR LF, and another CR LF ends the detail. With an empty
// detail, as in the test above, that closing line end is all that precedes the fixed text.
TEST(RuntimeError, FatalTerminationDetailHasCrLfLineEnds) {
  FakePlatform fake;
  const int status = run_until_exit([&] {
    init_console_layer(fake);
    fatal_termination("shape\nmismatch");
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(fake.written(Stream::error),
            "shape\r\nmismatch\r\nProgram terminated by fatal error\r\n"
            "\r\nabnormal program termination\r\n");
}

}  // namespace
}  // namespace matris
