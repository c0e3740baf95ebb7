#include "console/steps/element_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "platform/fake_platform.h"
#include "tests/element_dialogue.h"
#include "tests/fewer_cores.h"

namespace matris {
namespace {

// A heading, the element statements of a grid of rows x columns kept
// column by column, as a matrix is, from a regular file, then the closing
// pause, whose reply shows where the statements left the input block.
struct Entry {
  int status = -1;
  std::string out;
  std::vector<std::string> pieces;  // what a console would have got
  std::string err;
  std::vector<std::int32_t> values;
  std::vector<std::string> commands;  // what the pause ran
  std::size_t offset = 0;             // how far the file was read
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "status " << entry.status << ", " << entry.out.size() << " bytes out, err \"" << entry.err
       << "\", " << entry.commands.size() << " commands, offset " << entry.offset;
}

// `runs` off: the fast paths without the steps on several threads, each
// statement gathered on its own.
Entry enter(const std::string& input, std::int32_t rows, std::int32_t columns, bool fast,
            std::size_t room = SIZE_MAX, bool runs = true) {
  FakePlatform fake;
  fake.set_input_file(input);
  if (room != SIZE_MAX) fake.fail_writes(Stream::output, IoFailure::disk_full, room);
  set_fast_paths(fast);
  set_threaded_steps(runs);
  init_console_layer(fake);
  Entry entry;
  entry.status = run_console_program([&] {
    element_dialogue(rows, columns, entry.values);
    return 0;
  });
  set_fast_paths(true);
  set_threaded_steps(true);
  const PieceLog& pieces = fake.gathered().empty() ? fake.writes(Stream::output) : fake.gathered();
  entry.pieces = pieces.strings();
  entry.out = fake.written(Stream::output);
  entry.err = fake.written(Stream::error);
  entry.offset = fake.input_file_offset();
  for (const ChildRun& run : fake.runs()) entry.commands.push_back(run.command);
  return entry;
}

// The same run with the fast paths on and with the rules alone.
void expect_as_rules(const std::string& input, std::int32_t rows, std::int32_t columns,
                     std::size_t room = SIZE_MAX) {
  const Entry rules = enter(input, rows, columns, false, room);
  const Entry fast = enter(input, rows, columns, true, room);
  EXPECT_EQ(fast, rules);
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

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

TEST(ElementRun, TakesPlainLinesAsTheRulesDoAndLeavesTheBlockWhereTheyWould) {
  // A short run, a run of several pieces (16384 lines each) read ahead in
  // several views, and one whose last line ends the input.
  expect_as_rules(joined(plain_lines(12)) + "echo 5\n", 3, 4);
  expect_as_rules(joined(plain_lines(std::size_t{130} * 131)) + "echo 5\n", 130, 131);
  std::string unended = joined(plain_lines(std::size_t{40} * 41));
  unended.pop_back();
  expect_as_rules(unended, 40, 41);
}

TEST(ElementRun, ALineOfAnotherShapeAnywhereGoesToTheRules) {
  // Each ends a run for its own reason, or raises where the rules raise.
  const std::string kBreakers[] = {"",
                                   " 5",
                                   "5 ",
                                   "5\r",
                                   "5,6",
                                   "2*5",
                                   "5/",
                                   "'5'",
                                   "(5)",
                                   "12abc",
                                   "+",
                                   "-",
                                   "#7f",
                                   "5\x1a",
                                   "2147483648",
                                   "2147483650",
                                   "9999999999",
                                   "-2147483649",
                                   "2147483700",
                                   "00000000001",
                                   "-02147483648",
                                   std::string("5\0", 2)};
  for (const std::string& breaker : kBreakers) {
    for (const std::size_t at : std::initializer_list<std::size_t>{0, 1, 17, 599}) {
      std::vector<std::string> lines = plain_lines(600);
      lines[at] = breaker;
      SCOPED_TRACE(testing::Message() << "line " << at << ": \"" << lines[at] << "\"");
      expect_as_rules(joined(lines) + "echo 8\n", 20, 30);
    }
  }
}

TEST(ElementRun, ALineOfAnotherShapeAtEachPlaceOfABlockAndAPiece) {
  std::vector<std::size_t> places;
  for (std::size_t k = 100; k < 140; ++k) places.push_back(k);  // every place in a block
  // The ends of pieces, of 2048 lines in a run this short.
  for (const std::size_t k : std::initializer_list<std::size_t>{2047, 2048, 2049, 4095, 4096})
    places.push_back(k);
  for (const std::size_t at : places) {
    std::vector<std::string> lines = plain_lines(std::size_t{130} * 130);
    lines[at] = " " + lines[at];
    SCOPED_TRACE(testing::Message() << "line " << at);
    expect_as_rules(joined(lines) + "echo 8\n", 130, 130);
  }
}

TEST(ElementRun, ACtrlZAtEachOffsetCountsAsItDoesInItsBlock) {
  const std::string lines = joined(plain_lines(1500)) + "echo 8\n";
  for (std::size_t at = 200; at < 200 + 2 * 132; ++at) {
    std::string input = lines;
    input[at] = '\x1a';
    SCOPED_TRACE(testing::Message() << "offset " << at);
    expect_as_rules(input, 30, 50);
  }
}

#if defined(__linux__)
TEST(ElementRun, WithoutThreadsTheCallingThreadDoesTheirShare) {
  const std::string input = joined(plain_lines(std::size_t{130} * 130)) + "echo 8\n";
  const Entry rules = enter(input, 130, 130, false);
  // One core: neither layout threads nor a writer; two: a writer alone.
  for (const int cores : {1, 2}) {
    SCOPED_TRACE(testing::Message() << cores << " cores");
    const FewerCores fewer(cores);
    EXPECT_EQ(enter(input, 130, 130, true), rules);
  }
}
#endif

TEST(ElementRun, AFailingWriteKeepsWhatTheDeviceTookAndRaisesAsTheRulesDo) {
  const std::string input = joined(plain_lines(std::size_t{130} * 130)) + "echo 8\n";
  for (const std::size_t room :
       {std::size_t{0}, std::size_t{40}, std::size_t{70000}, std::size_t{700000}}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    const Entry rules = enter(input, 130, 130, false, room);
    const Entry fast = enter(input, 130, 130, true, room);
    EXPECT_EQ(fast.status, 1);
    EXPECT_EQ(fast.status, rules.status);
    EXPECT_EQ(fast.out, rules.out);
    EXPECT_EQ(fast.err, rules.err);
    EXPECT_EQ(fast.offset, rules.offset);
  }
}

// Gathered alike, a write that fails inside a run, between two or after them
// stops at the statement, with the bytes and the input left, of the
// statements one at a time: the step writes in the pieces that gathering
// writes and keeps the last in the buffer. (The rules alone gather nothing,
// and so stop at another statement.)
TEST(ElementRun, AFailingWriteStopsTheInputWhereTheStatementsOneAtATimeWould) {
  std::vector<std::string> lines = plain_lines(std::size_t{130} * 130);
  lines[9000] = " 5";  // of another shape: two runs, and the rules between them
  const std::string input = joined(lines) + "echo 8\n";
  for (const std::size_t room :
       std::initializer_list<std::size_t>{0, 40, 65536, 70000, 300000, 560000, 700001, 900000}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    const Entry each = enter(input, 130, 130, true, room, false);
    const Entry step = enter(input, 130, 130, true, room);
    EXPECT_EQ(step.status, 1);
    EXPECT_EQ(step.status, each.status);
    EXPECT_EQ(step.out, each.out);
    EXPECT_EQ(step.err, each.err);
    EXPECT_EQ(step.offset, each.offset);
    EXPECT_EQ(step.commands, each.commands);
  }
}

TEST(FakePlatform, AnInputFileIsReadAheadAsAFlavourReadsOne) {
  FakePlatform fake;
  fake.set_input_file("abcdefgh");
  EXPECT_TRUE(fake.is_regular_file(Stream::input));
  EXPECT_EQ(fake.input_ahead(3), "abc");
  fake.take_input_ahead(2);
  char block[4];
  const IoResult read = fake.read(Stream::input, block);
  EXPECT_EQ(std::string(block, read.bytes), "cdef");
  EXPECT_EQ(fake.input_ahead(100), "gh");
  fake.take_input_ahead(2);
  EXPECT_EQ(fake.read(Stream::input, block).failure, IoFailure::end_of_input);
  EXPECT_EQ(fake.input_file_offset(), 8u);
}

}  // namespace
}  // namespace matris
