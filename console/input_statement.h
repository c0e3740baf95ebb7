// Console input statements: typed lines read from standard input, split into
// values by the separator, null-value, slash and repeat rules, and converted
// to 32-bit integers.
#ifndef MATRIS_CONSOLE_INPUT_STATEMENT_H_
#define MATRIS_CONSOLE_INPUT_STATEMENT_H_

#include <cstdint>
#include <string_view>

namespace matris {

// A handle on the layer's one input statement. Use: begin, get_integer once
// per item in order, end. Every failure raises a RuntimeError (6100 to 6504)
// and does not come back; a variable is written only after its value
// converted, and a null value leaves it unchanged.
class InputStatement {
 public:
  void begin();
  void get_integer(std::int32_t& variable);
  void end();
};

enum class ConversionStatus { ok, overflow, second_number_sign, bad_base, bad_character };

struct Conversion {
  std::int32_t value = 0;
  ConversionStatus status = ConversionStatus::ok;
};

// Converts the text of one value: an optional sign and decimal digits, or a
// based number such as 16#FF.
Conversion text_to_int32(std::string_view text);

// The next byte of the current line, reading a new block when the buffer is
// used up.
char next_char();

// Reads the next block of standard input into the console unit's buffer and
// returns its first byte; raises 6501 at the end of the input, 6500 when the
// read fails, 6407 for a console line longer than 130 characters. A last line
// without a line end is completed: by an LF in its block, or by a block of one
// LF when it filled its block.
char fill_record_buffer();

// Consumes the rest of the current line and clears the unit's pending line end.
void finish_line();

// Takes the next value of the statement into the scanner; true when it is not
// a null value.
bool scan_value();

}  // namespace matris

#endif  // MATRIS_CONSOLE_INPUT_STATEMENT_H_
