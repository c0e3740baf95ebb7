// Runs many cases of input statements over the scripted fake platform, in
// one process, for tests/scan_reference/compare.py, which checks each against
// its own reading of the scanning rules.
//
// Reads cases from standard input until it ends, each a header line
//
//     DELIVERY FAST PROMPTS SHAPE INITIAL LENGTH PIECES
//
// and then LENGTH bytes of typed input. DELIVERY is f (a regular file), p (a
// pipe, read in PIECES) or c (a console, one PIECE to a typed line); FAST is 1
// to run with the fast paths, 0 with the byte-wise rules alone; PROMPTS is 0
// for none, 1 for an output statement of the text "?" before each input
// statement, 2 for the same with standard output a console; SHAPE holds the
// items of each statement in turn ("21": two items, then one); INITIAL the
// variables' values before the run and PIECES the piece lengths, both
// separated by commas ("-" for none; in PIECES, "x" is a read that fails).
// For each case it writes one line:
//
//     STATUS DONE VALUES ERROR DELIVERED REST STDOUT STDERR
//
// the run's status, the statements that ended, the variables at the end, the
// number of the error raised (0 for none), the bytes of input the reads
// delivered, the bytes of the input block not taken, and what the run wrote
// to standard output and standard error, in hex ("-" for nothing).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/input_statement.h"
#include "console/output_statement.h"
#include "console/record_reader.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

struct Case {
  char delivery = 'f';
  bool fast = true;
  char prompts = '0';
  std::string shape;
  std::vector<std::int32_t> initial;
  std::vector<std::string> pieces;
  std::string input;
};

[[noreturn]] void fail(std::string_view what) {
  std::cerr << "scan_driver: " << what << '\n';
  std::exit(2);
}

std::vector<std::string> items(const std::string& list) {
  std::vector<std::string> values;
  if (list == "-") return values;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(item);
  return values;
}

bool read_case(std::istream& in, Case& c) {
  std::string header;
  if (!std::getline(in, header)) return false;
  std::istringstream fields(header);
  std::string delivery, fast, prompts, initial, pieces;
  std::size_t length = 0;
  if (!(fields >> delivery >> fast >> prompts >> c.shape >> initial >> length >> pieces)) {
    fail("a case header that does not read: " + header);
  }
  c.delivery = delivery.at(0);
  c.fast = fast == "1";
  c.prompts = prompts.at(0);
  c.initial.clear();
  for (const std::string& value : items(initial)) {
    c.initial.push_back(static_cast<std::int32_t>(std::stoll(value)));
  }
  c.pieces = items(pieces);
  c.input.assign(length, '\0');
  if (!in.read(c.input.data(), static_cast<std::streamsize>(length))) fail("a case cut short");
  return true;
}

void set_up(FakePlatform& fake, const Case& c) {
  fake.set_character_device(Stream::input, c.delivery == 'c');
  fake.set_character_device(Stream::output, c.prompts == '2');
  if (c.delivery == 'f') {
    fake.set_input_file(c.input);
  } else {
    std::size_t at = 0;
    for (const std::string& piece : c.pieces) {
      if (piece == "x") {
        fake.add_read_failure(IoFailure::other);
        continue;
      }
      const auto length = static_cast<std::size_t>(std::stoull(piece));
      fake.add_input(std::string_view(c.input).substr(at, length));
      at += length;
    }
    if (at != c.input.size()) fail("pieces that do not add up to the input");
  }
  fake.end_input();
}

std::string hex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    text += kDigits[u >> 4];
    text += kDigits[u & 15];
  }
  return text;
}

std::size_t delivered(const FakePlatform& fake, const Case& c) {
  if (c.delivery == 'f') return fake.input_file_offset();
  std::size_t count = 0;
  for (const FakeEvent& event : fake.events()) {
    if (event.kind == FakeEvent::Kind::read) count += event.bytes.size();
  }
  return count;
}

void run_case(const Case& c, std::ostream& out) {
  FakePlatform fake;
  set_up(fake, c);
  set_fast_paths(c.fast);
  init_console_layer(fake);
  std::vector<std::int32_t> values = c.initial;
  int done = 0;
  std::int32_t error = 0;
  const int status = run_console_program([&] {
    std::size_t next = 0;
    try {
      for (const char items : c.shape) {
        if (c.prompts != '0') {
          OutputStatement prompt;
          prompt.begin();
          prompt.put_text("?");
          prompt.end();
        }
        InputStatement in;
        in.begin();
        for (int k = 0; k < items - '0'; ++k) in.get_integer(values.at(next++));
        in.end();
        ++done;
      }
    } catch (const RuntimeError& raised) {
      error = raised.number();
      throw;
    }
    return 0;
  });
  out << status << ' ' << done << ' ';
  for (std::size_t k = 0; k < values.size(); ++k) out << (k == 0 ? "" : ",") << values[k];
  out << ' ' << error << ' ' << delivered(fake, c) << ' ' << console_reader().rest().size() << ' '
      << hex(fake.written(Stream::output)) << ' ' << hex(fake.written(Stream::error)) << '\n';
}

}  // namespace
}  // namespace matris

int main() {
  matris::FakePlatform::set_misuse_handler([](std::string_view what) {
    matris::fail(std::string("the fake was misused: ") + std::string(what));
  });
  std::ios::sync_with_stdio(false);
  matris::Case c;
  while (matris::read_case(std::cin, c)) matris::run_case(c, std::cout);
  return 0;
}
