#include "console/steps/pipe_element_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "platform/fake_platform.h"
#include "tests/element_dialogue.h"
#include "tests/fewer_cores.h"

namespace matris {
namespace {

// A heading, the element statements of a grid of rows x columns, then the
// closing pause, from a pipe that delivers the input in pieces; then what a
// later reader of the pipe finds.
struct Entry {
  int status = -1;
  std::string out;
  std::vector<std::string> pieces;  // what a console would have got
  std::string err;
  std::vector<std::int32_t> values;
  std::vector<std::string> commands;  // what the pause ran
  std::string unread;                 // what the pipe still held
  int reads = 0;
  bool operator==(const Entry& other) const {
    return status == other.status && out == other.out && pieces == other.pieces &&
           err == other.err && values == other.values && commands == other.commands &&
           unread == other.unread;
  }
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "status " << entry.status << ", " << entry.out.size() << " bytes out, err \"" << entry.err
       << "\", " << entry.commands.size() << " commands, " << entry.unread.size()
       << " bytes unread";
}

// How the statements are taken: by the rules alone, one at a time with the
// fast paths (gathered), or with the step.
enum class Way { rules, each, step };

// The pipe's pieces: of the sizes in `cuts` in turn, the last repeated.
struct Pieces {
  std::vector<std::size_t> cuts = {std::size_t{1} << 20};
  std::function<void(FakePlatform&)> fault;  // makes writes fail
  unsigned divisor = 1;                      // step_piece_divisor
};

Entry enter(const std::string& input, std::int32_t rows, std::int32_t columns, Way way,
            const Pieces& run = {}) {
  FakePlatform fake;
  fake.set_input_pipe();
  for (std::size_t at = 0, k = 0; at < input.size(); ++k) {
    const std::size_t piece = run.cuts[std::min(k, run.cuts.size() - 1)];
    fake.add_input(std::string_view(input).substr(at, piece));
    at += piece;
  }
  fake.end_input();
  if (run.fault) run.fault(fake);
  set_fast_paths(way != Way::rules);
  set_threaded_steps(way == Way::step);
  set_step_piece_divisor(run.divisor);
  init_console_layer(fake);
  Entry entry;
  entry.status = run_console_program([&] {
    element_dialogue(rows, columns, entry.values);
    return 0;
  });
  set_fast_paths(true);
  set_threaded_steps(true);
  set_step_piece_divisor(1);
  entry.reads = fake.reads();
  char rest[4096];
  for (IoResult got; (got = fake.read(Stream::input, rest)).bytes > 0;) {
    entry.unread.append(rest, got.bytes);
  }
  const PieceLog& pieces = fake.gathered().empty() ? fake.writes(Stream::output) : fake.gathered();
  entry.pieces = pieces.strings();
  entry.out = fake.written(Stream::output);
  entry.err = fake.written(Stream::error);
  for (const ChildRun& child : fake.runs()) entry.commands.push_back(child.command);
  return entry;
}

void expect_as_rules(const std::string& input, std::int32_t rows, std::int32_t columns,
                     const Pieces& run = {}) {
  EXPECT_EQ(enter(input, rows, columns, Way::step, run),
            enter(input, rows, columns, Way::rules, run));
}

// Lines of one plain value each, of every count of digits from one to ten,
// so that lines meet the 132-byte blocks at every place.
std::vector<std::string> plain_lines(std::size_t count) {
  const char* const kValues[] = {
      "7",      "-2147483648", "2147483647",  "+12",      "0000000042", "-1",
      "123456", "-0",          "+2147483647", "99",       "2147483639", "-1999999999",
      "1234",   "-98765",      "+7654321",    "87654321", "-123456789"};
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) lines.emplace_back(kValues[k % std::size(kValues)]);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Where the pipe's pieces end decides where the blocks end: every piece
// size around a line and a block, alone and mixed, and pieces that end
// inside lines, which the step leaves to the rules.
TEST(PipeElementRun, TakesTheBlocksThatTheRulesReadGivenTheSamePieces) {
  const std::string input = joined(plain_lines(std::size_t{60} * 70)) + "echo 8\n";
  const std::vector<std::vector<std::size_t>> kCuts = {
      {1},          {2},         {7},       {11},           {12},          {13},
      {131},        {132},       {133},     {263},          {264},         {4096},
      {65536},      {1u << 20},  {5, 127},  {300, 1, 132},  {2000, 6, 12}, {131, 133, 1},
      {20000, 100}, {64, 1, 64}, {17, 500}, {9000, 1, 9000}};
  for (const std::vector<std::size_t>& cuts : kCuts) {
    for (const unsigned divisor : {1u, 16u}) {
      SCOPED_TRACE(testing::Message() << "first piece " << cuts[0] << ", divisor " << divisor);
      expect_as_rules(input, 60, 70, {cuts, {}, divisor});
    }
  }
}

// The input in one piece is taken in a few large reads, not one a block.
TEST(PipeElementRun, ReadsManyBlocksAtOnce) {
  const std::string input = joined(plain_lines(std::size_t{100} * 100)) + "echo 8\n";
  const Entry step = enter(input, 100, 100, Way::step);
  EXPECT_EQ(step, enter(input, 100, 100, Way::rules));
  EXPECT_LT(step.reads, 40);
  EXPECT_GT(input.size() / 132, 500u);
}

TEST(PipeElementRun, ALineOfAnotherShapeGoesToTheRules) {
  const std::string kBreakers[] = {"",    " 5", "5 ",         "5\r",         "5,6",
                                   "2*5", "x",  "2147483648", "00000000001", std::string("5\0", 2)};
  for (const std::string& breaker : kBreakers) {
    for (const std::size_t at : std::initializer_list<std::size_t>{0, 1, 130, 1999, 2999}) {
      std::vector<std::string> lines = plain_lines(3000);
      lines[at] = breaker;
      SCOPED_TRACE(testing::Message() << "line " << at << ": \"" << lines[at] << "\"");
      expect_as_rules(joined(lines) + "echo 8\n", 50, 60, {{4096}, {}, 8});
      expect_as_rules(joined(lines) + "echo 8\n", 50, 60, {{133}, {}, 8});
    }
  }
}

TEST(PipeElementRun, ACtrlZAtEachOffsetCountsAsItDoesInItsBlock) {
  const std::string lines = joined(plain_lines(1500)) + "echo 8\n";
  for (std::size_t at = 200; at < 200 + 2 * 132; ++at) {
    std::string input = lines;
    input[at] = '\x1a';
    SCOPED_TRACE(testing::Message() << "offset " << at);
    expect_as_rules(input, 30, 50, {{1u << 20}, {}, 8});
    if (at % 4 == 0) expect_as_rules(input, 30, 50, {{330}, {}, 8});
  }
}

// The input ends inside the run: the last line completed, or the end met
// where the statements one at a time meet it.
TEST(PipeElementRun, AnInputThatEndsInsideTheRun) {
  const std::string whole = joined(plain_lines(2000));
  for (const std::size_t cut :
       {whole.size() - 1, whole.size() - 3, std::size_t{132} * 100, std::size_t{132} * 100 + 5}) {
    SCOPED_TRACE(testing::Message() << "ends at " << cut);
    expect_as_rules(whole.substr(0, cut), 40, 50, {{1u << 20}, {}, 8});
    expect_as_rules(whole.substr(0, cut), 40, 50, {{1000}, {}, 8});
  }
}

#if defined(__linux__)
TEST(PipeElementRun, WithoutThreadsTheCallingThreadDoesTheirShare) {
  const std::string input = joined(plain_lines(std::size_t{100} * 100)) + "echo 8\n";
  const Entry rules = enter(input, 100, 100, Way::rules, {{5000}, {}, 4});
  for (const int cores : {1, 2}) {
    SCOPED_TRACE(testing::Message() << cores << " cores");
    const FewerCores fewer(cores);
    EXPECT_EQ(enter(input, 100, 100, Way::step, {{5000}, {}, 4}), rules);
  }
}
#endif

// A write that fails stops the reading where the statements one at a time
// stop it, since each of them writes out what is gathered before it reads:
// a later reader of the pipe finds what it would have found. The failure
// anywhere: before the run, inside a piece, between pieces, after the run;
// once (the writes after it served) or for good.
TEST(PipeElementRun, AFailingWriteLeavesThePipeWhereTheStatementsOneAtATimeWould) {
  std::vector<std::string> lines = plain_lines(std::size_t{100} * 100);
  lines[7000] = " 5";  // of another shape: two runs, and the rules between them
  const std::string input = joined(lines) + "echo 8\n";
  for (const std::size_t at : std::initializer_list<std::size_t>{
           0, 40, 1000, 65536, 70000, 123457, 200000, 243000, 300000, 340000, 400000}) {
    for (const bool once : {false, true}) {
      for (const std::size_t cut : {std::size_t{1} << 20, std::size_t{4000}, std::size_t{133}}) {
        SCOPED_TRACE(testing::Message()
                     << "failing at " << at << (once ? " once" : "") << ", pieces of " << cut);
        const Pieces run{{cut},
                         [&](FakePlatform& fake) {
                           if (once) {
                             fake.fail_write_at(Stream::output, IoFailure::disk_full, at);
                           } else {
                             fake.fail_writes(Stream::output, IoFailure::access_denied, at);
                           }
                         },
                         4};
        const Entry each = enter(input, 100, 100, Way::each, run);
        const Entry step = enter(input, 100, 100, Way::step, run);
        EXPECT_EQ(step.status, 1);
        EXPECT_EQ(step.status, each.status);
        EXPECT_EQ(step.out, each.out);
        EXPECT_EQ(step.err, each.err);
        EXPECT_EQ(step.commands, each.commands);
        EXPECT_EQ(step.unread, each.unread);
      }
    }
  }
}

// What a look into the fake's pipe sees: the rest of the front piece, as one
// read would deliver it, from where the bytes looked at before end; nothing
// at a failure or at the end.
TEST(FakePlatform, ALookIntoAPipeSeesTheRestOfTheFrontPiece) {
  FakePlatform fake;
  fake.set_input_pipe();
  fake.add_input("12\n34");
  fake.add_read_failure(IoFailure::other);
  fake.add_input("5\n");
  fake.end_input();
  char seen[8];
  EXPECT_EQ(fake.peek_input(0, seen), 5u);
  EXPECT_EQ(std::string(seen, 5), "12\n34");
  EXPECT_EQ(fake.peek_input(3, seen), 2u);
  EXPECT_EQ(std::string(seen, 2), "34");
  EXPECT_EQ(fake.peek_input(5, seen), 0u);
  EXPECT_EQ(fake.drop_input(3), 3u);
  EXPECT_EQ(fake.peek_input(0, std::span<char>(seen, 1)), 1u);
  EXPECT_EQ(seen[0], '3');
  char block[3];
  EXPECT_EQ(fake.read(Stream::input, block).bytes, 2u);
  EXPECT_EQ(fake.peek_input(0, seen), 0u);  // before the failure
  EXPECT_EQ(fake.read(Stream::input, block).failure, IoFailure::other);
  EXPECT_EQ(fake.peek_input(0, seen), 2u);
  EXPECT_EQ(fake.read(Stream::input, block).bytes, 2u);
  EXPECT_EQ(fake.peek_input(0, seen), 0u);  // at the end
  EXPECT_EQ(fake.peeks(), 4);
  FakePlatform plain;  // a pipe that cannot be looked into
  plain.add_input("1\n");
  EXPECT_EQ(plain.peek_input(0, seen), 0u);
}

}  // namespace
}  // namespace matris
