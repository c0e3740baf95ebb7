// Console input statements: typed lines read from standard input, split into
// values by the separator, null-value, slash and repeat rules, and converted
// to 32-bit integers.
#ifndef MATRIS_CONSOLE_INPUT_STATEMENT_H_
#define MATRIS_CONSOLE_INPUT_STATEMENT_H_

#include <cstdint>

#include "console/integer_text.h"
#include "console/record_reader.h"

namespace matris {

// One input statement. Use: begin, get_integer once per item in order, end;
// the object may serve one statement after another. Every failure raises a
// RuntimeError (6100 to 6504) and does not come back; a variable is written
// only after its value converted, and a null value leaves it unchanged.
class InputStatement {
 public:
  void begin();
  void get_integer(std::int32_t& variable);
  void end();

 private:
  enum class Form : std::uint8_t { plain, parenthesised, quoted };
  enum class Kind : std::uint8_t { null, text, integer };

  // A value as scanning found it: null, a quoted or parenthesised text, or
  // an integer already converted (or the error its conversion gave).
  struct Value {
    Kind kind = Kind::null;
    Conversion integer;
  };

  static RecordReader& reader() { return console_reader(); }
  void start_statement();
  void finish_line();
  bool take_one_value_line(std::int32_t& variable);
  Value scan_value();
  Value current_value() const;
  bool take_plain(char c);
  bool take_quoted(char c);
  void take_plain_run();
  bool add_plain_run();
  void take_plain_value_in_block();
  void start_repeat();

  // The scanner: what lasts from one item to the next within a statement.
  IntegerText value_;  // the value being scanned; empty means a null value
  std::uint32_t repeat_left_ = 0;
  char last_separator_ = ',';
  char quote_ = '\'';
  Form form_ = Form::plain;
  bool ended_by_line_end_ = false;  // the last value's line is already finished
  bool started_ = false;
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_INPUT_STATEMENT_H_
