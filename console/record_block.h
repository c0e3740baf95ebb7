// The format of the console unit's input block, shared by the record reader,
// which reads standard input a block at a time, and by the cursor over
// blocks that it lends a step reading many blocks at once: the block's size,
// the Ctrl+Z that ends the input, and the completion of a last line.
#ifndef MATRIS_CONSOLE_RECORD_BLOCK_H_
#define MATRIS_CONSOLE_RECORD_BLOCK_H_

#include <cstddef>
#include <string_view>

namespace matris {

// The most bytes of one read of standard input: a console line of 130
// characters and its CR LF.
inline constexpr std::size_t kBlockSize = 132;

// Typed as a line's last character, it ends the input; inside a value it
// ends the number (integer_text).
inline constexpr char kCtrlZ = 0x1A;

// Whether a block as read ends the input: its third-last byte is Ctrl+Z, as
// in a typed line "...^Z" with its CR LF.
constexpr bool block_ends_input(std::string_view block) {
  return block.size() > 2 && block[block.size() - 3] == kCtrlZ;
}

// Whether the last line of a block read from redirected input is completed
// by an LF appended to it: the block is shorter than kBlockSize and does not
// end in LF, so that the input ended inside the line.
constexpr bool block_completed_in_place(std::string_view block) {
  return !block.empty() && block.size() < kBlockSize && block.back() != '\n';
}

// Whether a block is full and does not end in LF: should the input end
// after it, a block of one LF completes its last line.
constexpr bool block_owes_line_end(std::string_view block) {
  return block.size() == kBlockSize && block.back() != '\n';
}

}  // namespace matris

#endif  // MATRIS_CONSOLE_RECORD_BLOCK_H_
