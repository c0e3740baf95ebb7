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

// Takes the next value of the statement into the scanner; true when it is not
// a null value.
bool scan_value();

}  // namespace matris

#endif  // MATRIS_CONSOLE_INPUT_STATEMENT_H_
