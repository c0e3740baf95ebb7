// Console output statements: integer and text items laid out into records of
// the fixed layout, each record's line end deferred until the next thing
// happens on the console.
#ifndef MATRIS_CONSOLE_OUTPUT_STATEMENT_H_
#define MATRIS_CONSOLE_OUTPUT_STATEMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace matris {

// A handle on the layer's one output statement. Use: begin, then put_integer
// and put_text in the order of the items, then end. Nothing is written before
// end; end writes the whole statement, or raises 6421 or 6422 when a record
// cannot be written.
class OutputStatement {
 public:
  void begin();
  void put_integer(std::int32_t value);
  // A copy of the first `length` characters; a negative length is 0.
  void put_text(const char* characters, std::int32_t length);
  void put_text(std::string_view text);
  int end();
};

// The shortest decimal text of `value` (1 to 11 characters).
std::string format_integer(std::int32_t value);

// Writes the bytes unchanged to the stream. Returns what the platform did; a
// count of 0 writes nothing.
IoResult write_raw(Stream to, std::string_view bytes);

}  // namespace matris

#endif  // MATRIS_CONSOLE_OUTPUT_STATEMENT_H_
