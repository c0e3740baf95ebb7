// What standard output's writers agree on: the line end that the layer
// writes after a record, and the size of the buffer that gathers what it
// writes (standard_output, and the gathered output behind it).
#ifndef MATRIS_CONSOLE_OUTPUT_FORMAT_H_
#define MATRIS_CONSOLE_OUTPUT_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace matris {

inline constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;

// The line end that the layer writes after a record, before a read and at
// the close-down.
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace matris

#endif  // MATRIS_CONSOLE_OUTPUT_FORMAT_H_
