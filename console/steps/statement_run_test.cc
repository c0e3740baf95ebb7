#include "console/steps/statement_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/input_statement.h"
#include "console/layer_state.h"
#include "console/output_statement.h"
#include "platform/fake_platform.h"
#include "platform/platform.h"
#include "tests/fewer_cores.h"

namespace matris {
namespace {

// Statement k of a run: "[", then k % 40 integers, among them the values
// whose fields wrap in every way (-2147483648 in an 11-column field at the
// start of a record takes a blank of its own), then "]", so that the records
// of a statement end at every column. The integers are put from the
// statement's scratch room, which holds kRowValues.
constexpr std::size_t kRowValues = 40;
template <typename Statement>
void put_row(std::int64_t k, Statement& out, std::span<std::int32_t> scratch) {
  static const std::int32_t kValues[] = {-2147483647 - 1, 2147483647, 0, -1, 7, 123456789};
  const auto count = static_cast<std::size_t>(k % 40);
  for (std::size_t n = 0; n < count; ++n)
    scratch[n] = kValues[(static_cast<std::size_t>(k) + n) % 6];
  out.begin();
  out.put_text("[");
  out.put_integers(scratch.data(), 1, static_cast<std::int32_t>(count));
  if (k % 7 == 3) out.put_text("a text that runs over the end of its record, and on into the next");
  out.put_text("]");
  out.end();
}

// Its texts, "[", the long text and "]", and its integers.
constexpr std::size_t kMostBytes = OutputStatement::most_bytes(2 + 70, 40);

struct Printed {
  int status = -1;
  std::string out;
  std::vector<std::string> pieces;  // what a console would have got
  std::string err;
  bool operator==(const Printed&) const = default;
};

// A record before the run, the run of `count` statements, a record after it.
Printed print(std::int64_t count, bool fast, std::size_t room = SIZE_MAX) {
  FakePlatform fake;
  fake.set_input_file("");
  if (room != SIZE_MAX) fake.fail_writes(Stream::output, IoFailure::access_denied, room);
  set_fast_paths(fast);
  init_console_layer(fake);
  Printed printed;
  printed.status = run_console_program([&] {
    OutputStatement out;
    out.begin();
    out.put_text("before");
    out.end();
    if (!put_statement_run(count, kMostBytes, kRowValues, put_row<MemoryStatement>)) {
      std::int32_t row[kRowValues];
      for (std::int64_t k = 0; k < count; ++k) put_row(k, out, row);
    }
    out.begin();
    out.put_text("after");
    out.end();
    return 0;
  });
  set_fast_paths(true);
  const PieceLog& pieces = fake.gathered().empty() ? fake.writes(Stream::output) : fake.gathered();
  printed.pieces = pieces.strings();
  printed.out = fake.written(Stream::output);
  printed.err = fake.written(Stream::error);
  return printed;
}

TEST(StatementRun, WritesWhatTheStatementsOneAfterAnotherWrite) {
  // Too short for threads, one piece, many pieces.
  for (const std::int64_t count : {1, 300, 1000, 12345}) {
    SCOPED_TRACE(testing::Message() << count << " statements");
    const Printed rules = print(count, false);
    EXPECT_EQ(print(count, true), rules);
  }
}

#if defined(__linux__)
TEST(StatementRun, WithoutThreadsTheCallingThreadDoesTheirShare) {
  const Printed rules = print(12345, false);
  // One core: neither layout threads nor a writer; two: a writer alone.
  for (const int cores : {1, 2}) {
    SCOPED_TRACE(testing::Message() << cores << " cores");
    const FewerCores fewer(cores);
    EXPECT_EQ(print(12345, true), rules);
  }
}
#endif

TEST(StatementRun, AFailingWriteKeepsWhatTheDeviceTookAndRaisesAsTheRulesDo) {
  for (const std::size_t room : {std::size_t{0}, std::size_t{10}, std::size_t{300000}}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    const Printed rules = print(12345, false, room);
    const Printed fast = print(12345, true, room);
    EXPECT_EQ(fast.status, 1);
    EXPECT_EQ(fast.status, rules.status);
    EXPECT_EQ(fast.out, rules.out);
    EXPECT_EQ(fast.err, rules.err);
  }
}

// The steps' threads stay parked while a statement reads a regular file,
// whose reads never wait, and are joined before one reads a pipe.
TEST(StatementRun, ItsThreadsAreJoinedBeforeAStatementReadsWhatMayWait) {
  if (usable_cores() < 2) GTEST_SKIP() << "one core: no step starts a thread";
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "a regular file" : "a pipe");
    FakePlatform fake;
    if (file) {
      fake.set_input_file("5\n");
    } else {
      fake.add_input("5\n");
      fake.end_input();
    }
    unsigned most_at_reads = 0;
    fake.watch_calls([&most_at_reads](FakeEvent::Kind kind, Stream) {
      if (kind == FakeEvent::Kind::read)
        most_at_reads = std::max(most_at_reads, step_crew().size());
    });
    init_console_layer(fake);
    std::int32_t value = 0;
    const int status = run_console_program([&] {
      EXPECT_TRUE(put_statement_run(12345, kMostBytes, kRowValues, put_row<MemoryStatement>));
      InputStatement in;
      in.begin();
      in.get_integer(value);
      in.end();
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(value, 5);
    if (file) {
      EXPECT_GT(most_at_reads, 0u);
    } else {
      EXPECT_EQ(most_at_reads, 0u);
    }
    EXPECT_EQ(step_crew().size(), 0u);
  }
}

}  // namespace
}  // namespace matris
