#include "matrix/matrix_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "platform/fake_platform.h"
#include "platform/platform.h"

namespace matris {
namespace {

const std::string kBanner =
    "*   *  *****  *   *      *   *   ***   *****\r\n"
    "** **    *    *   *      *   *  *   *      *\r\n"
    "* * *    *    *   *      *   *  *   *     *\r\n"
    "*   *    *    *****      *****  *   *    *\r\n"
    "*   *    *    *   *          *  *   *    *\r\n"
    "*   *    *    *   *          *  *   *    *\r\n"
    "*   *    *    *   *          *   ***     *   Orhan Yeltepe\r\n"
    "\r\n";
// The indices stand right-aligned in fields of 11 and 12 columns, hence ten blanks before the
// first and eleven before the second.
const std::string kPrompt11 = "          1.Satir,           1.Sutun degerini giriniz:";

// The whole run with 1 x 1 matrices holding 5 and 7, as standard output
// receives it whether the console serves both ends or both are redirected.
const std::string kOneByOne = kBanner + "Birinci Matrisin Boyutlarini Giriniz:\r\n" +
                              "Ikinci Matrisin Boyutlarini Giriniz:\r\n" +
                              "Birinci Matrisin Degerlerini Giriniz:\r\n" + kPrompt11 + "\r\n\r\n" +
                              "Ikinci Matrisin Degerlerini Giriniz:\r\n" + kPrompt11 + "\r\n\r\n" +
                              "Matrisin carpimi (Kolay yoldan)\r\n" + "[         35]\r\n\r\n" +
                              "Matrisin carpimi (Zor yoldan)\r\n" + "[         35]\r\n" +
                              "Programi sonlandirmak icin enter a basiniz.\r\n\r\n";

// The status starts at -1, which none of the endings tested here gives, so a run that never
// finished cannot pass for one. A test that sets up the platform itself calls start directly.
struct Dialogue {
  FakePlatform fake;
  int status = -1;

  // Each line becomes a read step of its own, so one read yields at most one typed line, as on a
  // console.
  void console(const std::vector<std::string>& lines) {
    fake.set_character_device(Stream::input, true);
    fake.set_character_device(Stream::output, true);
    for (const std::string& line : lines) fake.add_input(line + "\r\n");
    start();
  }
  // The input is closed after its last byte, so reading on is a plain end of input and not a
  // misuse of the platform.
  void file(const std::string& input) {
    fake.add_input(input);
    fake.end_input();
    start();
  }
  // The console layer must be given this platform before the program runs. An error that ends the
  // dialogue comes back as a status, which the error cases below rely on.
  void start() {
    init_console_layer(fake);
    status = run_console_program(run_matrix_program);
  }
  std::string out() const { return fake.written(Stream::output); }
};

TEST(MatrixProgram, OneByOneRunGivesTheSameBytesOnAConsoleAndOnFiles) {
  Dialogue console;
  // The last, empty line answers the closing pause; without it the run would end in an
  // end-of-input error.
  console.console({"1 1", "1 1", "5", "7", ""});
  EXPECT_EQ(console.status, 0);
  EXPECT_EQ(console.out(), kOneByOne);

  Dialogue files;
  files.file("1 1\n1 1\n5\n7\n\n");
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out(), kOneByOne);
  EXPECT_EQ(files.fake.written(Stream::error), "");
}

TEST(MatrixProgram, MismatchAsksBothPairsAgainAndNullRepliesKeepTheCounts) {
  Dialogue run;
  // 1 x 2 and 3 x 1 do not match; then "/" keeps 1 x 2 and 2 1 matches.
  run.file("1 2\n3 1\n/\n2 1\n4\n5\n6\n7\n\n");
  EXPECT_EQ(run.status, 0);
  const std::string asked =
      "Birinci Matrisin Boyutlarini Giriniz:\r\nIkinci Matrisin Boyutlarini Giriniz:\r\n";
  // Both prompts appear twice: a mismatch repeats the first pair too, although only the second was
  // wrong here.
  const std::string expected_start = kBanner + asked +
                                     "Matrisin Boyutlari Yanlis, Tekrar Deneyin!\r\n" + asked +
                                     "Birinci Matrisin Degerlerini Giriniz:\r\n";
  EXPECT_EQ(run.out().substr(0, expected_start.size()), expected_start);
  // (4 5) times (6 7) as a column: 4 * 6 + 5 * 7.
  EXPECT_NE(run.out().find("[         59]\r\n\r\nMatrisin carpimi (Zor yoldan)\r\n[         59]"),
            std::string::npos);
}

// A is 0 x 2 and takes no values, so all six go to B. The products are 0 x 3: no row comes between
// a heading and the blank record after it.
TEST(MatrixProgram, EmptyMatricesStillShowEveryHeading) {
  Dialogue run;
  run.file("0 2\n2 3\n1\n2\n3\n4\n5\n6\n\n");
  EXPECT_EQ(run.status, 0);
  const std::string tail =
      "Birinci Matrisin Degerlerini Giriniz:\r\n\r\nIkinci Matrisin Degerlerini Giriniz:\r\n";
  EXPECT_NE(run.out().find(tail), std::string::npos);
  EXPECT_NE(
      run.out().find("Matrisin carpimi (Kolay yoldan)\r\n\r\nMatrisin carpimi (Zor yoldan)\r\n"
                     "Programi"),
      std::string::npos);
}

TEST(MatrixProgram, ErrorDuringElementEntryEndsWithTheFrameAndStatusOne) {
  Dialogue run;
  run.file("1 1\n1 1\nx\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.fake.written(Stream::error),
            "\r\nrun-time error F6101: READ(CON)\r\n- invalid character in a value; wanted a "
            "number such as 42, -7 or 16#FF\r\n");
  const std::string out = run.out();
  EXPECT_EQ(out.substr(out.size() - kPrompt11.size() - 2), kPrompt11 + "\r\n");
}

TEST(MatrixProgram, InputEndingBeforeThePauseReplyIs6501InTheWriteContext) {
  Dialogue run;
  run.file("1 1\n1 1\n5\n7\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.fake.written(Stream::error),
            "\r\nrun-time error F6501: WRITE(CON)\r\n- end of input; wanted a value, or the reply "
            "line of the closing pause\r\n");
}

// A dialogue from a regular file, with the fast paths or without, its
// standard output failing as `fail` sets it up: what it wrote, the status,
// what the pause ran, and how far the file was read.
struct Ending {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> commands;
  std::size_t offset = 0;
  bool operator==(const Ending&) const = default;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << "status " << ending.status << ", " << ending.out.size() << " bytes out, err \""
       << ending.err << "\", " << ending.commands.size() << " commands, offset " << ending.offset;
}

Ending run_from_file(const std::string& input, bool fast,
                     const std::function<void(FakePlatform&)>& fail) {
  FakePlatform fake;
  fake.set_input_file(input);
  fail(fake);
  set_fast_paths(fast);
  init_console_layer(fake);
  Ending ending;
  ending.status = run_console_program(run_matrix_program);
  set_fast_paths(true);
  ending.out = fake.written(Stream::output);
  ending.err = fake.written(Stream::error);
  for (const ChildRun& run : fake.runs()) ending.commands.push_back(run.command);
  ending.offset = fake.input_file_offset();
  return ending;
}

std::string lines_of(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line(k) + "\n";
  return text;
}

// A short run; the probe's 1 x 3000 times 3000 x 1 run of plain lines "7",
// its prompts in one element run each; and a 130 x 130 run whose element
// runs meet a line of another shape, then long rows.
std::vector<std::string> failing_dialogues() {
  const auto mixed = [](int k) {
    return k == 9000 ? std::string(" 5") : std::to_string(k * 7919 % 20001 - 10000);
  };
  return {"2 2\n2 2\n1\n2\n3\n4\n5\n6\n7\n8\necho son\n",
          "1 3000\n3000 1\n" + lines_of(6000, [](int) { return std::string("7"); }) + "echo son\n",
          "130 130\n\n\n130 130\n" + lines_of(2 * 130 * 130, mixed) + "echo son\n"};
}

// Whether the gathered output writes out what it holds at once or in the
// steps' pieces, a write that fails ends the run as the statements one at a
// time end it: the bytes that went out, the frame, the status, and the input
// left where they stop reading, for whoever reads the file next.
TEST(MatrixProgram, AFailedWriteEndsTheRunAndLeavesTheInputAsTheRulesDo) {
  const std::size_t kRooms[] = {0,      100,    2000,   65535,  65600,   70000,   131072, 140000,
                                150000, 200000, 335000, 400000, 1000000, 2000000, 2200000};
  for (const std::string& input : failing_dialogues()) {
    for (const IoFailure failure : {IoFailure::disk_full, IoFailure::access_denied}) {
      for (const std::size_t room : kRooms) {
        SCOPED_TRACE(testing::Message() << input.size() << " bytes of input, room " << room);
        const auto fail = [&](FakePlatform& fake) {
          fake.fail_writes(Stream::output, failure, room);
        };
        const Ending rules = run_from_file(input, false, fail);
        EXPECT_EQ(run_from_file(input, true, fail), rules);
      }
    }
  }
}

// A write that fails in a way that is ignored loses the rest of the piece
// it cut, a record or a line end, and nothing more: the pieces after it go
// out as their own writes would have.
TEST(MatrixProgram, AnIgnoredWriteFailureLosesOnlyThePieceItCut) {
  const std::size_t kPlaces[] = {0, 1, 50, 65535, 65536, 70001, 131100, 300000, 1500003};
  for (const std::string& input : failing_dialogues()) {
    for (const std::size_t at : kPlaces) {
      SCOPED_TRACE(testing::Message() << input.size() << " bytes of input, failing at " << at);
      const auto fail = [&](FakePlatform& fake) {
        fake.fail_write_at(Stream::output, IoFailure::other, at);
      };
      const Ending rules = run_from_file(input, false, fail);
      const Ending fast = run_from_file(input, true, fail);
      EXPECT_EQ(fast, rules);
      EXPECT_EQ(fast.status, 0);
    }
  }
}

// The steps' threads, kept from one step to the next, are all joined before
// the pause reads its reply and runs it, and before an error is reported: a
// 220 x 220 dialogue from a file, whose element runs, products and rows each
// have threads, run with a reply to run and again with the disk full inside
// the rows of the second product.
TEST(MatrixProgram, TheStepsThreadsAreJoinedBeforeThePauseAndBeforeAnErrorReport) {
  if (usable_cores() < 2) GTEST_SKIP() << "one core: no step starts a thread";
  constexpr int n = 220;
  std::string input = "220 220\n220 220\n";
  // The values spread over -1000000 to 1000000: k = 0 gives -1000000 and k = 1 gives -992081. The
  // largest product, 96799 * 7919, still fits in an int.
  for (int k = 0; k < 2 * n * n; ++k) input += std::to_string(k * 7919 % 2000001 - 1000000) + "\n";
  // The reply to the pause; not being empty, it is run as a command.
  input += "echo merhaba\n";

  // Crew sizes sampled as platform calls begin. For output the maximum is enough, since it only
  // has to show that threads were at work; elsewhere each sample counts.
  struct Seen {
    unsigned most_at_output = 0;  // while the steps write
    std::vector<unsigned> at_reads, at_errors, at_runs;
  };
  // A room of 0 sets no fault; any other value is the number of output bytes accepted before the
  // disk is full. Returns the size of the output, or 0 when the run failed.
  const auto run = [&](std::size_t room, Seen& seen) {
    Dialogue dialogue;
    dialogue.fake.set_input_file(input);
    dialogue.fake.set_environment("COMSPEC", "cmd");
    if (room > 0) dialogue.fake.fail_writes(Stream::output, IoFailure::disk_full, room);
    dialogue.fake.watch_calls([&seen](FakeEvent::Kind kind, Stream stream) {
      const unsigned alive = step_crew().size();
      if (kind == FakeEvent::Kind::read) seen.at_reads.push_back(alive);
      if (kind == FakeEvent::Kind::run) seen.at_runs.push_back(alive);
      if (kind == FakeEvent::Kind::write && stream == Stream::error)
        seen.at_errors.push_back(alive);
      if (kind == FakeEvent::Kind::write && stream == Stream::output) {
        seen.most_at_output = std::max(seen.most_at_output, alive);
      }
    });
    dialogue.start();
    // No thread may be left over, whichever way the run ended.
    EXPECT_EQ(step_crew().size(), 0u);
    return dialogue.status == 0 ? dialogue.out().size() : 0;
  };

  Seen whole;
  // The run without a fault also measures the output, which places the fault of the second run.
  const std::size_t bytes = run(0, whole);
  ASSERT_GT(bytes, 0u);
  EXPECT_GT(whole.most_at_output, 0u);
  ASSERT_FALSE(whole.at_reads.empty());
  // Earlier reads may find threads alive, so only the last one is held to zero.
  EXPECT_EQ(whole.at_reads.back(), 0u);  // the pause's reply
  EXPECT_EQ(whole.at_runs, std::vector<unsigned>{0});
  EXPECT_TRUE(whole.at_errors.empty());

  // D's rows, the last step before the pause, take about 600 KB.
  Seen failed;
  // Stopping 300000 bytes short of the end lands about halfway through D's rows, while threads are
  // laying them out.
  EXPECT_EQ(run(bytes - 300000, failed), 0u);
  EXPECT_GT(failed.most_at_output, 0u);
  ASSERT_FALSE(failed.at_errors.empty());
  EXPECT_EQ(*std::max_element(failed.at_errors.begin(), failed.at_errors.end()), 0u);
  // The error ended the run before the pause, so the reply was never run.
  EXPECT_TRUE(failed.at_runs.empty());
}

}  // namespace
}  // namespace matris
