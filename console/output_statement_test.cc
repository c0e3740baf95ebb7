#include "console/output_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/standard_output.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

// One item of a statement: an integer, or a text.
struct Item {
  Item(std::int32_t v) : value(v) {}                          // NOLINT(google-explicit-constructor)
  Item(std::string t) : is_text(true), text(std::move(t)) {}  // NOLINT(google-explicit-constructor)
  bool is_text = false;
  std::int32_t value = 0;
  std::string text;
};

void put_items(const std::vector<Item>& items) {
  OutputStatement out;
  out.begin();
  for (const Item& item : items) {
    if (item.is_text) {
      out.put_text(item.text);
    } else {
      out.put_integer(item.value);
    }
  }
  out.end();
}

// Standard output is a file unless a test says otherwise; out() is what it
// holds once the gathered bytes are written out.
struct OutputFixture {
  FakePlatform fake;
  void start() { init_console_layer(fake); }
  std::string out() const {
    ready_for(OutputDue::close_down);
    return fake.written(Stream::output);
  }
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(FormatInteger, GivesTheShortestDecimalText) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-5, "-5"},
               {10, "10"},
               {2147483647, "2147483647"},
               {INT32_MIN, "-2147483648"},
               {-2147483647, "-2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(format_integer(c.value), c.text) << c.value;
}

TEST(OutputStatement, LaysOutTheWorkedExamples) {
  std::vector<Item> one_to_seven = {std::string("[")};
  std::vector<Item> thirteen = {std::string("[")};
  for (std::int32_t v = 1; v <= 13; ++v) {
    if (v <= 7) one_to_seven.push_back(v);
    thirteen.push_back(v);
  }
  one_to_seven.push_back(std::string("]"));
  thirteen.push_back(std::string("]"));
  // 1 in an 11-column field, 2 to 6 in 12-column fields: 72 columns with the bracket.
  const std::string six_fields = blanks(10) + "1" + blanks(11) + "2" + blanks(11) + "3" +
                                 blanks(11) + "4" + blanks(11) + "5" + blanks(11) + "6";
  // On a continuation line the first field's separating blank became the control blank.
  const std::string seven_to_twelve = blanks(10) + "7" + blanks(11) + "8" + blanks(11) + "9" +
                                      blanks(10) + "10" + blanks(10) + "11" + blanks(10) + "12";

  const struct {
    const char* name;
    std::vector<Item> items;
    std::string shown;
  } cases[] = {
      {"text",
       {std::string("Birinci Matrisin Boyutlarini Giriniz:")},
       "Birinci Matrisin Boyutlarini Giriniz:"},
      {"prompt",
       {1, std::string(".Satir, "), 1, std::string(".Sutun degerini giriniz:")},
       blanks(10) + "1.Satir, " + blanks(10) + "1.Sutun degerini giriniz:"},
      {"row of two",
       {std::string("["), 19, 22, std::string("]")},
       "[" + blanks(9) + "19" + blanks(10) + "22]"},
      {"row of seven", one_to_seven, "[" + six_fields + "\r\n" + blanks(10) + "7]"},
      {"row of thirteen", thirteen,
       "[" + six_fields + "\r\n" + seven_to_twelve + "\r\n" + blanks(9) + "13]"},
      {"empty row", {std::string("["), std::string("]")}, "[]"},
      {"extremes", {INT32_MIN, 0, -5}, "-2147483648" + blanks(11) + "0" + blanks(10) + "-5"},
      {"largest", {2147483647}, " 2147483647"},
      {"no items", {}, ""},
      {"empty text cancels the separator",
       {1, std::string(""), 2},
       blanks(10) + "1" + blanks(10) + "2"},
      {"text exactly filling the record", {std::string(79, 'x')}, std::string(79, 'x') + "\r\n"},
      {"text split over records", {std::string(80, 'y')}, std::string(79, 'y') + "\r\ny"},
      {"widest integer wrapped after a text keeps its sign",
       {std::string(70, 'w'), INT32_MIN, -5},
       std::string(70, 'w') + "\r\n-2147483648" + blanks(10) + "-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFixture f;
    f.start();
    put_items(c.items);
    EXPECT_EQ(f.out(), c.shown);
  }
}

// Records are laid out straight into the gathered output when they fit and
// through the record buffer near its end: either way the bytes are a
// console's, and the buffer is written out exactly when the next line end or
// record would not fit.
TEST(OutputStatement, GatheringKeepsTheBytesAndTheFlushesAtEveryFillLevel) {
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  std::vector<Item> row = {std::string("[")};
  for (std::int32_t v = -13; v <= 13; ++v) row.push_back(v * 165'191'049);
  row.push_back(std::string("]"));
  const std::vector<std::vector<Item>> statements = {
      {7, std::string(".Satir, "), 3, std::string(".Sutun degerini giriniz:")},
      row,
      {},
      {std::string(150, 'z'), INT32_MIN}};
  OutputFixture console;
  console.fake.set_character_device(Stream::output, true);
  console.start();
  for (const auto& items : statements) put_items(items);
  std::vector<std::size_t> pieces;  // the console's writes, line ends and records
  for (const std::string_view write : console.fake.writes(Stream::output))
    pieces.push_back(write.size());
  const std::string shown = console.out();

  for (std::size_t fill = kOutputBufferSize - 400; fill <= kOutputBufferSize; ++fill) {
    SCOPED_TRACE(fill);
    std::vector<std::size_t> flushes;
    std::size_t used = fill;
    for (const std::size_t piece : pieces) {
      if (used + piece > kOutputBufferSize) {
        flushes.push_back(used);
        used = 0;
      }
      used += piece;
    }
    OutputFixture f;
    f.start();
    const std::string filler(fill, '.');
    write_raw(Stream::output, filler);
    for (const auto& items : statements) put_items(items);
    std::vector<std::size_t> writes;
    for (const std::string_view write : f.fake.writes(Stream::output))
      writes.push_back(write.size());
    ASSERT_EQ(writes, flushes);
    ASSERT_EQ(f.out(), filler + shown);
  }
}

// A statement written from its template gives the statement's bytes and its
// writes: one line end and record each at a console, the same flushes at
// every fill level of the gathered output.
TEST(RecordTemplate, WritesWhatTheStatementWrites) {
  const std::vector<std::int32_t> values = {1, 9, 10, -1, 0, 999, INT32_MAX, INT32_MIN, 65536};
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  RecordTemplate fields;  // integers side by side, then after a text
  fields.text("[").integer().integer().integer().text("]").integer();
  const auto by_statement = [&] {
    for (std::size_t v = 0; v + 3 < values.size(); ++v) {
      put_items({values[v], std::string(".Satir, "), values[v + 1],
                 std::string(".Sutun degerini giriniz:")});
      put_items({std::string("["), values[v], values[v + 1], values[v + 2], std::string("]"),
                 values[v + 3]});
    }
  };
  const auto by_template = [&] {
    OutputStatement out;
    for (std::size_t v = 0; v + 3 < values.size(); ++v) {
      prompt.set_integer(0, values[v]);
      prompt.set_integer(1, values[v + 1]);
      out.put(prompt);
      for (std::size_t f = 0; f < 4; ++f) fields.set_integer(f, values[v + f]);
      out.put(fields);
    }
  };
  struct Run {
    std::vector<std::string> writes;
    std::string out;
  };
  // The writes and bytes of `statements` after `fill` bytes already gathered,
  // or at a console.
  const auto run = [](bool console, std::size_t fill, const std::function<void()>& statements) {
    OutputFixture f;
    f.fake.set_character_device(Stream::output, console);
    f.start();
    if (!console) write_raw(Stream::output, std::string(fill, '.'));
    statements();
    Run result;
    for (const std::string_view write : f.fake.writes(Stream::output)) {
      result.writes.emplace_back(write);
    }
    result.out = f.out();
    return result;
  };
  // With the fast paths off the template puts its items one by one.
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "rules alone");
    set_fast_paths(fast);
    const Run console = run(true, 0, by_template);
    EXPECT_EQ(console.writes, run(true, 0, by_statement).writes);
    for (std::size_t fill = kOutputBufferSize - 200; fill <= kOutputBufferSize; fill += 7) {
      SCOPED_TRACE(fill);
      const Run got = run(false, fill, by_template);
      const Run expected = run(false, fill, by_statement);
      ASSERT_EQ(got.writes, expected.writes);
      ASSERT_EQ(got.out, expected.out);
    }
  }
  set_fast_paths(true);
}

// A row of integers put in one loop is laid out as put one by one: the same
// records (an 11-character integer at a record's end included), the same
// writes at a console, the same bytes gathered.
TEST(OutputStatement, IntegersInOneLoopAsOneByOne) {
  std::vector<std::int32_t> values;
  for (std::int32_t v = -40; v <= 40; ++v) {
    values.push_back(v % 7 == 0 ? INT32_MIN : v * 53'687'091);
  }
  const auto one_by_one = [&](std::size_t count, std::size_t stride) {
    OutputStatement out;
    out.begin();
    out.put_text("[");
    for (std::size_t n = 0; n < count; ++n) out.put_integer(values[n * stride]);
    out.put_text("]");
    out.end();
  };
  const auto in_one_loop = [&](std::size_t count, std::size_t stride) {
    OutputStatement out;
    out.begin();
    out.put_text("[");
    out.put_integers(values.data(), static_cast<std::ptrdiff_t>(stride),
                     static_cast<std::int32_t>(count));
    out.put_text("]");
    out.end();
  };
  const auto run = [](bool console, const std::function<void()>& statements) {
    OutputFixture f;
    f.fake.set_character_device(Stream::output, console);
    f.start();
    statements();
    std::vector<std::string> writes;
    for (const std::string_view write : f.fake.writes(Stream::output)) writes.emplace_back(write);
    writes.push_back(f.out());
    return writes;
  };
  for (const std::size_t count : {0u, 1u, 6u, 7u, 13u, 27u}) {
    for (const std::size_t stride : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(count) + " integers, stride " + std::to_string(stride));
      for (const bool console : {true, false}) {
        EXPECT_EQ(run(console, [&] { in_one_loop(count, stride); }),
                  run(console, [&] { one_by_one(count, stride); }));
      }
    }
  }
}

// A template holds one record: its items must fit in 78 columns.
TEST(RecordTemplate, RefusesWhatWouldNotFitOneRecord) {
  RecordTemplate fits;
  EXPECT_NO_THROW(fits.text(std::string(55, 'x')).integer().integer());  // 55 + 11 + 12
  EXPECT_EQ(fits.characters().size(), 78u);
  RecordTemplate over;
  over.text(std::string(56, 'x')).integer();
  EXPECT_THROW(over.integer().integer(), std::logic_error);
  EXPECT_THROW(RecordTemplate().text(std::string(79, 'x')), std::logic_error);
}

TEST(OutputStatement, ThousandsOfItemsGoOnOverManyRecords) {
  OutputFixture f;
  f.start();
  std::vector<Item> items;
  items.reserve(3002);
  for (int i = 0; i < 3000; ++i) items.push_back(i);
  items.emplace_back(std::string(25'000, 'q'));
  items.push_back(-1);
  put_items(items);
  const std::string out = f.out();
  EXPECT_EQ(out.substr(0, 23), blanks(10) + "0" + blanks(11) + "1");
  // The text goes on from the last field and fills whole records; 29 of its
  // characters are left for the last.
  const std::string tail = std::string(79, 'q') + "\r\n" + std::string(29, 'q') + blanks(9) + "-1";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'q'), 25'000);
}

TEST(OutputStatement, NegativeTextLengthIsAnEmptyText) {
  OutputFixture f;
  f.start();
  OutputStatement out;
  out.begin();
  out.put_text("abc", -3);
  out.put_integer(4);
  out.end();
  EXPECT_EQ(f.out(), blanks(10) + "4");
}

TEST(OutputStatement, TextIsCopiedWhenPut) {
  OutputFixture f;
  f.start();
  std::string text = "before";
  OutputStatement out;
  out.begin();
  out.put_text(text);
  text = "after!";
  out.end();
  EXPECT_EQ(f.out(), "before");
}

TEST(OutputStatement, EachLineEndWaitsForTheNextRecord) {
  OutputFixture f;
  f.fake.set_character_device(Stream::output, true);  // a console gets every write at once
  f.start();
  put_items({std::string("one")});
  EXPECT_EQ(f.out(), "one");
  put_items({});
  put_items({std::string("two")});
  EXPECT_EQ(f.out(), "one\r\n\r\ntwo");
  // Record and line end are separate writes: the line end goes out first.
  const std::vector<std::string> writes = f.fake.writes(Stream::output).strings();
  const std::vector<std::string> tail(writes.end() - 2, writes.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"\r\n", "two"}));
}

TEST(OutputStatement, CloseDownEndsThePendingLine) {
  OutputFixture f;
  f.start();
  const int status = run_console_program([] {
    put_items({std::string("last")});
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(f.out(), "last\r\n");
}

TEST(OutputStatement, WriteFailuresEndTheRunOrAreIgnored) {
  const struct {
    IoFailure failure;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {IoFailure::disk_full, 1, "first\r\n",
       "\r\nrun-time error F6422: WRITE(CON)\r\n- no room left on the output device\r\n"},
      {IoFailure::access_denied, 1, "first\r\n",
       "\r\nrun-time error F6421: WRITE(CON)\r\n- access to the output device denied\r\n"},
      {IoFailure::other, 0, "first\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    OutputFixture f;
    // Room for "first" and the line end before the failing record.
    f.fake.fail_writes(Stream::output, c.failure, 7);
    f.start();
    const int status = run_console_program([] {
      put_items({std::string("first")});
      put_items({std::string("second")});
      put_items({std::string("third")});
      return 0;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(f.out(), c.out);
    EXPECT_EQ(f.fake.written(Stream::error), c.err);
  }
}

TEST(OutputStatement, AWriteThatTakesNothingIsAFullDisk) {
  OutputFixture f;
  f.fake.fail_writes(Stream::output, IoFailure::disk_full);
  f.start();
  const int status = run_console_program([] {
    put_items({std::string("x")});
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_NE(f.fake.written(Stream::error).find("F6422: WRITE(CON)"), std::string::npos);
}

// Every integer field is laid out from its digit pairs: each count of digits,
// both sides of a pair's edge (9 and 10, 99 and 100, ...), every pair as the
// lowest two of five digits, the limits, and both widths: 11 columns after a
// text, 12 after an integer. Put one by one, in one loop and from a template,
// at a console and gathered, with the fast paths on and off.
TEST(OutputStatement, LaysOutEveryDigitPairInBothWidths) {
  std::vector<std::int32_t> values = {0,   9,    10,         99,          100,       101,
                                      999, 1000, 99'999'999, 100'000'000, INT32_MAX, INT32_MIN};
  for (std::int32_t v = 10'000; v <= 10'099; ++v) values.push_back(v);
  // Every count of digits at both its ends.
  for (std::int64_t power = 10; power <= 1'000'000'000; power *= 10) {
    values.push_back(static_cast<std::int32_t>(power - 1));
    values.push_back(static_cast<std::int32_t>(power));
  }
  for (const std::int32_t v : std::vector<std::int32_t>(values)) {
    if (v > 0) values.push_back(-v);
  }
  const auto field = [](std::int32_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    return std::string(width - digits.size(), ' ') + digits;
  };
  RecordTemplate row;
  row.text("[").integer().integer().text("]");
  for (const bool fast : {true, false}) {
    set_fast_paths(fast);
    for (const bool console : {true, false}) {
      for (const std::int32_t v : values) {
        SCOPED_TRACE(testing::Message() << v << (console ? " at a console" : " gathered")
                                        << (fast ? "" : ", rules alone"));
        const std::int32_t pair[] = {v, v};
        const struct {
          const char* way;
          std::function<void()> statement;
        } ways[] = {
            {"one by one",
             [&] {
               put_items({std::string("["), v, v, std::string("]")});
             }},
            {"in one loop",
             [&] {
               OutputStatement out;
               out.begin();
               out.put_text("[");
               out.put_integers(pair, 1, 2);
               out.put_text("]");
               out.end();
             }},
            {"from a template",
             [&] {
               row.set_integer(0, v);
               row.set_integer(1, v);
               OutputStatement().put(row);
             }},
        };
        for (const auto& w : ways) {
          OutputFixture f;
          f.fake.set_character_device(Stream::output, console);
          f.start();
          w.statement();
          EXPECT_EQ(f.out(), "[" + field(v, 11) + field(v, 12) + "]") << w.way;
        }
      }
    }
  }
  set_fast_paths(true);
}

}  // namespace
}  // namespace matris
