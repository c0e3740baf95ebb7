/*
 * Drives input statements over a fake platform and checks the values stored, the error number
 * raised and, where it matters, the exact platform events. A test queues input pieces on the fake,
 * and Scanner::run then starts the console layer, runs one statement after another and returns an
 * Outcome. Input must be queued before the run. Most tests compare that Outcome with literal
 * results, while one compares a run on the fast paths with a run without them. The last tests call
 * the statement directly, to see how reads interleave with prompt output and what an error
 * carries.
 */
#include "console/input_statement.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/output_statement.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

// No input in these tests converts to -99, so finding it after a run shows that the variable was
// never written: the item was null, or an error came first.
constexpr std::int32_t kUntouched = -99;

// After an error the values still hold an entry for every item of the failing statement, but none
// for the statements after it. Shape {1, 1} with input for one value gives {1234, kUntouched} and
// 6501.
struct Outcome {
  std::vector<std::int32_t> values;  // every item of every statement, in order
  std::int32_t error = 0;            // the number raised, 0 for none
};

// Runs one input statement per entry of `shape` (its number of items) over
// redirected input; each variable starts as kUntouched.
struct Scanner {
  FakePlatform fake;

  // Each statement gets a new InputStatement, so whatever passes from one to the next lives in the
  // shared console reader, not in the object. An error leaves both loops, and end() is then not
  // called for the failing statement.
  Outcome run(const std::vector<int>& shape) {
    init_console_layer(fake);
    Outcome outcome;
    try {
      for (const int items : shape) {
        const std::size_t first = outcome.values.size();
        // The vector grows before begin(), so a statement that fails at once still leaves its
        // entries. It must not grow while items are read, since get_integer holds a reference to
        // an element.
        outcome.values.resize(first + static_cast<std::size_t>(items), kUntouched);
        InputStatement in;
        in.begin();
        for (int k = 0; k < items; ++k)
          in.get_integer(outcome.values[first + static_cast<std::size_t>(k)]);
        in.end();
      }
    } catch (const RuntimeError& error) {
      outcome.error = error.number();
    }
    return outcome;
  }
};

// The input is queued as one piece and no stream is made a character device, so the reader sees
// redirected input and cuts its own blocks from it.
Outcome scan_file(const std::string& input, const std::vector<int>& shape) {
  Scanner s;
  s.fake.add_input(input);
  s.fake.end_input();
  return s.run(shape);
}

// A console delivers one typed line, with its CR LF, per read.
Outcome scan_console(const std::vector<std::string>& lines, const std::vector<int>& shape) {
  Scanner s;
  s.fake.set_character_device(Stream::input, true);
  s.fake.set_character_device(Stream::output, true);
  for (const std::string& line : lines) s.fake.add_input(line + "\r\n");
  s.fake.end_input();
  return s.run(shape);
}

// The shape decides where a statement stops, and so what is dropped. With "3*4\n5\n" and shape {2,
// 1} the first statement uses two of the three repeats, the third is lost, and the second
// statement starts on the next line with 5. A null repeat works alike: "2* 9" uses up both items
// and never reaches the 9.
TEST(InputStatement, TakesValuesBySeparatorNullSlashAndRepeatRules) {
  const std::int32_t u = kUntouched;
  // An octal escape takes at most three digits, so "12\03234 5" is 12, Ctrl+Z, 34, a blank and 5.
  // The Ctrl+Z ends the number but not the value: 34 is swallowed and the next item is 5.
  const struct {
    const char* name;
    std::string input;
    std::vector<int> shape;
    std::vector<std::int32_t> values;
    std::int32_t error;
  } cases[] = {
      {"blank", "3 4\n", {2}, {3, 4}, 0},
      {"comma", "3,4\n", {2}, {3, 4}, 0},
      {"blanks around a comma", "3 , 4\n", {2}, {3, 4}, 0},
      {"tab", "3\t4\n", {2}, {3, 4}, 0},
      {"over two lines", "3\n4\n", {2}, {3, 4}, 0},
      {"empty and blank lines skipped", "\n   \n3\n\n 4\n", {2}, {3, 4}, 0},
      {"rest of the line dropped", "3 4 5\n6 7\n", {2, 2}, {3, 4, 6, 7}, 0},
      {"trailing blanks dropped", "7   \n8\n", {1, 1}, {7, 8}, 0},
      {"CR LF line ends", "3 4\r\n5\r\n", {2, 1}, {3, 4, 5}, 0},
      {"last line without a line end", "3 4", {2}, {3, 4}, 0},
      {"null between commas", "1,,3\n", {3}, {1, u, 3}, 0},
      {"leading comma", ",5\n", {2}, {u, 5}, 0},
      {"slash ends the values", "5/ 6 7\n8\n", {2, 1}, {5, u, 8}, 0},
      {"lone slash", "/\n", {2}, {u, u}, 0},
      {"repeat count", "2*5\n", {2}, {5, 5}, 0},
      {"repeat of null values", "2* 9\n", {2}, {u, u}, 0},
      {"repeat of a negative value", "2*-1\n", {2}, {-1, -1}, 0},
      {"repeat count at the line end keeps the next line", "2*\n9\n", {2, 1}, {u, u, 9}, 0},
      {"repeat count longer than the statement", "3*4\n5\n", {2, 1}, {4, 4, 5}, 0},
      {"minus count serves every item", "-1*6\n", {3}, {6, 6, 6}, 0},
      {"zero count", "0*5\n", {2}, {u, u}, 6502},
      {"empty count", "*5\n", {1}, {u}, 6502},
      {"blank before the asterisk", "3 *5\n", {2}, {3, u}, 6502},
      {"count in a count", "2*3*4\n", {2}, {u, u}, 6503},
      {"bad count", "x*4\n", {1}, {u}, 6101},
      {"parenthesised", "(1,2)\n", {1}, {u}, 6504},
      {"quoted", "'x'\n", {1}, {u}, 6504},
      {"empty parentheses", "()\n", {1}, {u}, 0},
      {"empty quotes", "'' 5\n", {2}, {u, 5}, 0},
      {"doubled quote inside quotes", "'a''b'\n", {1}, {u}, 6504},
      {"quote read on across lines", "'ab\nxc' 4\n", {2}, {u, u}, 6504},
      {"parenthesised count", "(2*5)\n", {2}, {u, u}, 6504},
      {"parenthesised bad count", "(x*5)\n", {1}, {u}, 6101},
      {"Ctrl+Z inside a value", "12\03234 5\n", {2}, {12, 5}, 0},
      {"overflow", "2147483648\n", {1}, {u}, 6100},
      {"second value bad", "5 x\n", {2}, {5, u}, 6101},
      {"second number sign", "16#1#2\n", {1}, {u}, 6302},
      {"bad base", "37#1\n", {1}, {u}, 6303},
      {"long value from a file", std::string(300, '0') + "7\n", {1}, {7}, 0},
      {"value over many blocks", std::string(100000, '0') + "12 3\n", {2}, {12, 3}, 0},
      {"overflow over many blocks", std::string(100000, '9') + "\n", {1}, {u}, 6100},
      {"overflow decides before a later letter", std::string(100000, '1') + "x\n", {1}, {u}, 6100},
      {"signs alone on their lines", "-\n+\r\n", {1, 1}, {0, 0}, 0},
      {"signed lines", "+5\r\n-2147483648\n", {1, 1}, {5, INT32_MIN}, 0},
      {"letter after the digits", "12a\n", {1}, {u}, 6101},
      {"signed overflow", "-2147483649\n", {1}, {u}, 6100},
      {"digits up to the end of the block",
       std::string(128, ' ') + "1234\n5\n",
       {1, 1},
       {1234, 5},
       0},
      {"end of input", "3\n", {2}, {3, u}, 6501},
      {"empty input", "", {1}, {u}, 6501},
      {"Ctrl+Z line", "\x1a\r\n", {1}, {u}, 6501},
  };
  // Checking values beside the error shows what was stored before the failure. Of many 1s followed
  // by x, ten make 1111111111, which still fits; the eleventh finds a value above 214748364 and
  // decides overflow, so the x cannot turn 6100 into 6101.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = scan_file(c.input, c.shape);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.values, c.values);
  }
}

// A line of one value is taken in one step when the fast paths are on; each
// line here must give the values, the error and the reads that the rules give.
TEST(InputStatement, OneValueLineGoesAsTheRulesGo) {
  // Without the switch both runs would take the same path, and comparing them would prove nothing.
  if (!kFastPathSwitch) GTEST_SKIP() << "this build cannot turn its fast paths off";
  const struct {
    std::string input;
    std::vector<int> shape;
  } cases[] = {
      {"7\n-0\n+12\r\n", {1, 1, 1}},
      {"0000000001\n00000000001\n", {1, 1}},
      {"2147483647\n-2147483648\n2147483648\n", {1, 1, 1}},
      {"-02147483648\n", {1}},
      {"4294967295\n", {1}},
      {"9999999999\n", {1}},
      {"5\r7\n8\n", {1, 1}},
      {"5\n6\n7\n", {2, 1}},
      {"5\n6 7\n", {1, 2}},
      {"-\n5\n", {1, 1}},
      {"3", {1}},
      {"3\n", {2}},
      {std::string(127, ' ') + "\n" + "1234\n5\n", {1, 1}},
      {std::string(130, ' ') + "\n" + "1234\n5\n", {1, 1}},
      {"1\n" + std::string(128, '1') + "\n", {1, 1}},
      {"12345678\n-123456789\r\n+1234567890\n", {1, 1, 1}},
      {"99999999\n-99999999\n100000000\n", {1, 1, 1}},
      {"12345678901\n", {1}},
      {"1234567x\n123456789\r5\n", {1, 1}},
  };
  for (const auto& c : cases) {
    // As it stands, and with more of the block after it, which the line of
    // one value takes in wider steps.
    for (const std::string& input : {c.input, c.input + std::string(20, ' ') + "\n"}) {
      // The longer input also changes some cases: "3" has no line end as it stands, but gets one
      // after the added blanks. The case "-02147483648" must overflow either way: its first ten
      // digits make 214748364, the 8 makes 2147483648 with an eleventh digit, and only exactly ten
      // digits may stand for the smallest value.
      SCOPED_TRACE(input);
      std::vector<std::vector<FakeEvent>> reads;
      std::vector<Outcome> outcomes;
      // The order fixes the indexes below: 0 is the run with fast paths, 1 the run without.
      for (const bool fast : {true, false}) {
        set_fast_paths(fast);
        Scanner s;
        s.fake.add_input(input);
        s.fake.end_input();
        outcomes.push_back(s.run(c.shape));
        reads.push_back(s.fake.events());
      }
      // The setting outlives the loop, so it is put back for the tests that follow.
      set_fast_paths(true);
      EXPECT_EQ(outcomes[0].values, outcomes[1].values);
      EXPECT_EQ(outcomes[0].error, outcomes[1].error);
      // Equal events mean that the one-step path asks the platform for the same reads in the same
      // order, neither reading ahead nor saving a read.
      EXPECT_EQ(reads[0], reads[1]);
    }
  }
}

TEST(InputStatement, LastLineWithoutLineEndIsCompletedWhateverItsLength) {
  // The last value ends the input at byte 131, 132 (a full block), 133 and
  // 264 (two full blocks); a value is still wanted after it.
  for (const std::size_t length : {131u, 132u, 133u, 264u}) {
    SCOPED_TRACE(length);
    const std::string input = std::string(length - 4, ' ') + "1234";
    EXPECT_EQ(scan_file(input, {1}).values, std::vector<std::int32_t>{1234});
    const Outcome more = scan_file(input, {1, 1});
    EXPECT_EQ(more.error, 6501);
    EXPECT_EQ(more.values, (std::vector<std::int32_t>{1234, kUntouched}));

    // The same from a pipe that delivers the last byte on its own.
    Scanner s;
    // At length 133 the first piece is exactly one full block ending in 123, and the 4 comes alone
    // in the next read. The value must still be 1234, so neither a short read nor a block's edge
    // ends it.
    s.fake.add_input(input.substr(0, length - 1));
    s.fake.add_input(input.substr(length - 1));
    s.fake.end_input();
    EXPECT_EQ(s.run({1}).values, std::vector<std::int32_t>{1234});
  }
  // A full block that ends in LF owes nothing: the end of input comes next.
  EXPECT_EQ(scan_file(std::string(131, ' ') + "\n", {1}).error, 6501);
  // A read failure after a full block is still a failure.
  Scanner s;
  s.fake.add_input(std::string(128, ' ') + "1234");
  s.fake.add_read_failure(IoFailure::other);
  EXPECT_EQ(s.run({1}).error, 6500);
}

TEST(InputStatement, LineEndInsideParenthesesGoesTheSameWayOnFileAndConsole) {
  const std::vector<std::string> lines = {"(7", "*/ 0 3", "0 5"};
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  // The slash ends the first statement with both items null and the rest of its line is dropped.
  // The 3 tells the lines apart: if that rest were kept, the second statement would give 0 and 3
  // instead of 0 and 5.
  const std::vector<std::int32_t> expected = {kUntouched, kUntouched, 0, 5};
  EXPECT_EQ(scan_file(file, {2, 2}).values, expected);
  EXPECT_EQ(scan_console(lines, {2, 2}).values, expected);
}

TEST(InputStatement, ConsoleLinesAreLimitedTo130Characters) {
  // With CR LF, 130 characters fill the 132 bytes of one read exactly. As digits they overflow, so
  // 6100 shows that the line passed the length check and reached conversion.
  const std::string longest(130, '1');
  EXPECT_EQ(scan_console({"  7" + std::string(127, ' ')}, {1}).values,
            std::vector<std::int32_t>{7});
  EXPECT_EQ(scan_console({longest}, {1}).error, 6100);  // read whole, then converted
  // 131 characters and CR LF: the first read holds 132 bytes without the LF.
  EXPECT_EQ(scan_console({"1" + longest}, {1}).error, 6407);
}

TEST(InputStatement, RestOfAnOverLongConsoleLineIsDiscarded) {
  // A 153-character line: the read takes 132 bytes, the rest stays typed.
  const std::string line = std::string(132, '1') + " echo LEAKED-TO-SHELL";
  Scanner console;
  console.fake.set_character_device(Stream::input, true);
  console.fake.set_character_device(Stream::output, true);
  // Only what a single read returns is queued. The expected events are the complete list, so the
  // discard must follow that read directly, with no second read.
  console.fake.add_input(line.substr(0, 132));
  EXPECT_EQ(console.run({1}).error, 6407);
  using K = FakeEvent::Kind;
  EXPECT_EQ(console.fake.events(),
            (std::vector<FakeEvent>{{K::read, Stream::input, line.substr(0, 132)},
                                    {K::discard, Stream::input, ""}}));

  // Redirected input is never touched, whatever its lines.
  Scanner file;
  file.fake.add_input(line + "\n");
  file.fake.end_input();
  // The same text from a file has no line limit: its 132 ones overflow before the blank, which
  // gives 6100 instead of 6407.
  EXPECT_EQ(file.run({1}).error, 6100);
  for (const FakeEvent& event : file.fake.events()) EXPECT_NE(event.kind, K::discard);
}

// With CR LF added, the Ctrl+Z of the first two lines stands third-last and ends the input, so
// even the 12 before it is not delivered. In the last line a 3 stands there instead, and the
// Ctrl+Z merely ends the number at 12.
TEST(InputStatement, ConsoleEndsInputAtCtrlZ) {
  EXPECT_EQ(scan_console({"\x1a"}, {1}).error, 6501);
  EXPECT_EQ(scan_console({"12 \x1a"}, {1}).error, 6501);
  EXPECT_EQ(scan_console({"12\0323"}, {1}).values, std::vector<std::int32_t>{12});
}

TEST(InputStatement, ConsoleStatementWaitsForLinesUntilItHasItsValues) {
  Scanner s;
  s.fake.set_character_device(Stream::input, true);
  s.fake.set_character_device(Stream::output, true);
  for (const char* line : {"", "   ", "3", "4 5", "6"})
    s.fake.add_input(std::string(line) + "\r\n");
  s.fake.end_input();
  const Outcome got = s.run({2, 1});
  EXPECT_EQ(got.values, (std::vector<std::int32_t>{3, 4, 6}));
  // The empty line, the blank line, "3" and "4 5" serve the first statement, which drops the 5;
  // "6" serves the second. A sixth read would make a user type a line that no item needs.
  EXPECT_EQ(s.fake.reads(), 5);
}

TEST(InputStatement, ReadFailuresAreNumbered) {
  const struct {
    IoFailure failure;
    std::int32_t error;
  } cases[] = {{IoFailure::other, 6500}, {IoFailure::end_of_input, 6501}};
  for (const auto& c : cases) {
    Scanner s;
    s.fake.add_read_failure(c.failure);
    EXPECT_EQ(s.run({1}).error, c.error);
  }
}

// Joined, the pieces are "1234 56" and "7". The cuts fall inside both values of the first line, so
// a read that returns few bytes must not count as a line end.
TEST(InputStatement, PipeLineSentInPiecesIsOneLine) {
  Scanner s;
  s.fake.add_input("12");
  s.fake.add_input("34 5");
  s.fake.add_input("6\n7\n");
  s.fake.end_input();
  EXPECT_EQ(s.run({2, 1}).values, (std::vector<std::int32_t>{1234, 56, 7}));
}

TEST(InputStatement, EndOfInputCheckLooksAtEachBlockAsRead) {
  // Only a Ctrl+Z that stands third-last in a block as read ends the input;
  // a file's blocks are 132 bytes wherever its lines fall.
  std::string input = std::string(131, ' ') + "\n" + "5 \x1a\n" + "6\n";
  // The second block is 5, blank, Ctrl+Z, LF, 6, LF, where the Ctrl+Z is fourth-last, so input
  // goes on.
  EXPECT_EQ(scan_file(input, {1}).error, 0);
  Scanner s;
  s.fake.add_input(std::string(131, ' ') + "\n");
  // This piece is a block of its own with the Ctrl+Z third-last, so the input ends although a 5
  // stands before it.
  s.fake.add_input("5\x1a\r\n");
  s.fake.end_input();
  EXPECT_EQ(s.run({1}).error, 6501);
}

// A prompt, a two-integer statement, and the next record.
void prompt_read_and_go_on(FakePlatform& fake) {
  init_console_layer(fake);
  OutputStatement out;
  out.begin();
  out.put_text("prompt:");
  out.end();
  std::int32_t a = 0, b = 0;
  InputStatement in;
  in.begin();
  in.get_integer(a);
  in.get_integer(b);
  in.end();
  out.begin();
  out.put_text("next");
  out.end();
  ready_for(OutputDue::close_down);
}

TEST(InputStatement, SharedConsoleEndsThePromptLineBeforeItReads) {
  FakePlatform fake;
  fake.set_character_device(Stream::input, true);
  fake.set_character_device(Stream::output, true);
  fake.add_input("3 4\r\n");
  prompt_read_and_go_on(fake);
  using K = FakeEvent::Kind;
  // The line end is a separate write before the read, and the next record then starts without one.
  EXPECT_EQ(fake.events(), (std::vector<FakeEvent>{{K::write, Stream::output, "prompt:"},
                                                   {K::write, Stream::output, "\r\n"},
                                                   {K::read, Stream::input, "3 4\r\n"},
                                                   {K::write, Stream::output, "next"}}));
}

TEST(InputStatement, RedirectedInputLeavesTheLineEndToTheNextRecord) {
  // This asks whether fast paths are on, not whether they can be switched: the expected last write
  // joins the owed line end and the next record.
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  FakePlatform fake;
  fake.add_input("3 4\n");
  prompt_read_and_go_on(fake);
  // The prompt goes out before the read; its line end is gathered with the next record.
  using K = FakeEvent::Kind;
  EXPECT_EQ(fake.events(), (std::vector<FakeEvent>{{K::write, Stream::output, "prompt:"},
                                                   {K::read, Stream::input, "3 4\n"},
                                                   {K::write, Stream::output, "\r\nnext"}}));
}

TEST(InputStatement, ErrorsCarryTheReadContext) {
  FakePlatform fake;
  fake.add_input("x\n");
  init_console_layer(fake);
  std::int32_t v = 0;
  InputStatement in;
  // begin() stands outside the try, so an error raised there fails the test instead of passing for
  // the conversion error.
  in.begin();
  try {
    in.get_integer(v);
    // Without this, a call that raised nothing would skip the handler and the test would pass
    // unchecked.
    FAIL() << "no error raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.context, ErrorContext::read);
    EXPECT_EQ(error.unit_name, "CON");
  }
}

}  // namespace
}  // namespace matris
