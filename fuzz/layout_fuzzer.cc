// Any sequence of output statements of integer and text items. Besides
// crashes it checks the record rule (at most 79 characters, one line end
// before every record but the first), that no character of an item is lost or
// doubled, and the exact lines of result rows ("[", integers, "]") and of rows
// of integers alone; then one cross-check: that a console and a file receive
// the same bytes, what a failing write leaves (the bytes up to the failure
// and, when a record was cut, one frame of 6421 or 6422), or that the fast
// paths give the run that the byte-wise rules give.
//
// Input: flags (bits 4 and 5 choose the cross-check, 2 and 3 the kind of the
// failing write), the byte count after which writes fail, then items: an
// opcode byte and its operands.
#include <algorithm>
#include <string>
#include <vector>

#include "console/output_statement.h"
#include "fuzz/fuzz_support.h"

namespace matris::fuzz {
namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxStatements = 64;
constexpr std::size_t kMaxCharacters = 1 << 15;  // of all the texts

struct Item {
  bool is_text = false;
  std::int32_t value = 0;
  std::string text;
  std::int32_t length = 0;  // as passed to put_text; negative counts as 0
};
using Statement = std::vector<Item>;

// A text never holds CR, so that a write of CR LF is always a line end.
std::string text_from(std::string_view bytes) {
  std::string text(bytes);
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

std::vector<Statement> read_statements(InputReader& reader) {
  std::vector<Statement> statements(1);
  std::size_t characters = 0;
  while (!reader.empty() && statements.size() <= kMaxStatements && characters <= kMaxCharacters) {
    const std::uint8_t op = reader.byte();
    Item item;
    switch (op % 4) {
      case 0:
        item.value = static_cast<std::int32_t>(reader.u32());
        break;
      case 1:
        item.is_text = true;
        item.text = text_from(reader.bytes(reader.byte()));
        item.length = static_cast<std::int32_t>(item.text.size());
        break;
      case 2:
        statements.emplace_back();
        continue;
      default:
        // A long text, over many records and past the growth of the item
        // area, or a negative length.
        item.is_text = true;
        item.length = (op & 4) != 0 ? -static_cast<std::int32_t>(op >> 3) : 64 * (op >> 3);
        item.text = std::string(static_cast<std::size_t>(std::max(item.length, 0)),
                                static_cast<char>('a' + (op >> 3) % 26));
        break;
    }
    characters += item.text.size();
    statements.back().push_back(item);
  }
  return statements;
}

int put_statements(const std::vector<Statement>& statements) {
  for (const Statement& statement : statements) {
    OutputStatement out;
    out.begin();
    for (const Item& item : statement) {
      if (item.is_text) {
        out.put_text(item.text.data(), item.length);
      } else {
        out.put_integer(item.value);
      }
    }
    out.end();
  }
  return 0;
}

void append_without_blanks(std::string& to, std::string_view text) {
  const std::size_t at = to.size();
  to.resize(at + text.size());
  const auto end =
      std::remove_copy(text.begin(), text.end(), to.begin() + static_cast<std::ptrdiff_t>(at), ' ');
  to.resize(static_cast<std::size_t>(end - to.begin()));
}

std::string right_justified(std::int32_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width - digits.size(), ' ') + digits;
}

// A row of integers, between brackets or not, shows six integers to a line,
// the first in 11 columns and the others in 12.
std::optional<std::vector<std::string>> row_lines(const Statement& statement) {
  const bool brackets = !statement.empty() && statement.front().is_text &&
                        statement.front().text == "[" && statement.size() >= 2 &&
                        statement.back().is_text && statement.back().text == "]";
  const std::size_t first = brackets ? 1 : 0;
  const std::size_t last = brackets ? statement.size() - 1 : statement.size();
  std::vector<std::string> lines(1, brackets ? "[" : "");
  for (std::size_t k = first; k < last; ++k) {
    if (statement[k].is_text) return std::nullopt;
    const std::size_t column = k - first;
    if (column > 0 && column % 6 == 0) lines.emplace_back();
    lines.back() += right_justified(statement[k].value, column % 6 == 0 ? 11 : 12);
  }
  if (brackets) lines.back() += "]";
  return lines;
}

std::optional<std::string> expected_rows(const std::vector<Statement>& statements) {
  std::string out;
  bool first = true;
  for (const Statement& statement : statements) {
    const std::optional<std::vector<std::string>> lines = row_lines(statement);
    if (!lines) return std::nullopt;
    for (const std::string& line : *lines) {
      if (!first) out += "\r\n";
      out += line;
      first = false;
    }
  }
  return out + "\r\n";  // the close-down's
}

void check_clean(const Outcome& clean, const std::vector<Statement>& statements) {
  check(clean.status == 0 && clean.err.empty(),
        "output statements without a fault raised an error");
  check_records(clean.out_writes);
  std::string items;
  for (const Statement& statement : statements) {
    for (const Item& item : statement)
      append_without_blanks(items, item.is_text ? item.text : std::to_string(item.value));
  }
  std::string records;
  std::size_t line_ends = 0;
  for (const std::string_view write : clean.out_writes) {
    if (write == "\r\n") {
      ++line_ends;
    } else {
      append_without_blanks(records, write);
    }
  }
  check(records == items, "the records lost or doubled a character of the items");
  check(line_ends >= statements.size(), "fewer line ends than statements");
  if (const std::optional<std::string> rows = expected_rows(statements)) {
    check(clean.out == *rows, "a row of integers was laid out wrongly");
  }
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  InputReader reader(data, size);
  const std::uint8_t flags = reader.byte();
  Script script;
  script.delivery = (flags & 1) != 0 ? Delivery::console : Delivery::file;
  script.output_is_device = (flags & 2) != 0;
  const IoFailure fault = fault_from_bits(flags >> 2);
  script.fault_room = reader.byte() | static_cast<std::size_t>(reader.byte()) << 8;
  const std::vector<Statement> statements = read_statements(reader);

  const auto program = [&] { return put_statements(statements); };
  const Outcome clean = run_script(script, program);
  check_clean(clean, statements);
  constexpr unsigned kConsoleAndFile = 0, kWriteFault = 1, kRules = 2;
  const unsigned selector = std::min((flags >> 4) & 3u, kRules);
  if (runs_check(selector, kConsoleAndFile)) {
    Script other = script;
    other.delivery = script.delivery == Delivery::console ? Delivery::file : Delivery::console;
    other.output_is_device = !script.output_is_device;
    check(run_script(other, program).out == clean.out,
          "a console and a file received different bytes");
  }
  if (runs_check(selector, kWriteFault) && fault != IoFailure::none) {
    // Writes fail once fault_room bytes are taken.
    Script faulted = script;
    faulted.fault = fault;
    check_output_fault(run_script(faulted, program), clean, fault, script.fault_room);
  }
  if (runs_check(selector, kRules)) {
    check_rules(script, clean, [&](const Script& s) { return run_script(s, program); });
  }
  return 0;
}

}  // namespace
}  // namespace matris::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return matris::fuzz::run_target(data, size, matris::fuzz::test_one_input);
}
