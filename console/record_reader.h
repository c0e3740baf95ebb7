// The console unit's 132-byte record block (record_block.h): standard input
// read a block at a time (a console delivers one typed line per read), handed
// out byte by byte to the input statement and the closing pause.
// A reader is made with the platform it reads and whether standard input is
// a device, and holds both for its run.
#ifndef MATRIS_CONSOLE_RECORD_READER_H_
#define MATRIS_CONSOLE_RECORD_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/record_block.h"
#include "platform/platform.h"

namespace matris {

class RecordReader {
 public:
  RecordReader(Platform& platform, bool input_is_device)
      : platform_(&platform), input_is_device_(input_is_device) {}

  // Whether standard input is a console or terminal, which delivers one
  // typed line per read.
  bool from_device() const { return input_is_device_; }

  // The next byte of the current line, reading a new block when this one is
  // used up. Raises as fill_record_buffer does.
  char next_char() {
    if (position_ > last_index_) return fill_record_buffer();
    return block_[static_cast<std::size_t>(position_++)];
  }

  // The bytes of the block not taken yet, for taking many at once.
  std::string_view rest() const {
    return {block_.data() + position_, static_cast<std::size_t>(last_index_ + 1 - position_)};
  }
  // Takes the first `count` bytes of rest().
  void take(std::size_t count) { position_ += static_cast<std::int32_t>(count); }
  // Gives back the byte last taken, so that it is taken again.
  void step_back() { --position_; }

  // Consumes the rest of the current line (a console line is dropped whole).
  void finish_line();

  // Drops what is left of the block: the next byte comes from a new read.
  void discard() {
    position_ = 0;
    last_index_ = -1;
  }

 private:
  // Lent to a step that takes many lines at once.
  friend class BlockCursor;
  friend class PipeCursor;

  // Reads the next block as next_char reads one and takes its first `count`
  // bytes: where a step that took lines from the bytes read ahead leaves the
  // block, once the platform has delivered the blocks before it. The step
  // makes sure that the block raises nothing.
  void read_block_and_take(std::size_t count) {
    discard();
    fill_record_buffer();
    position_ = static_cast<std::int32_t>(count);
  }

  // Reads the next block and returns its first byte; raises 6501 at the end
  // of the input, 6500 when the read fails, 6407 for a console line longer
  // than 130 characters. A last line without a line end is completed: by an
  // LF in its block, or by a block of one LF when it filled its block.
  char fill_record_buffer();
  // The block just read, as fill_record_buffer takes it.
  char accept_block(IoResult result);
  // One block of at most `length` bytes.
  IoResult read_block(std::size_t length);

  // Reads the next block, of `length` bytes, as next_char reads one but with
  // nothing written out first, and takes its first `count` bytes: where a
  // step that took lines from a pipe it looked into leaves the block, once
  // it has read the blocks before it and written what the reads wait for.
  // The pipe holds the block's bytes, so that no read waits, and the step
  // makes sure that the block raises nothing.
  void read_looked_block_and_take(std::size_t length, std::size_t count) {
    discard();
    accept_block(read_block(length));
    position_ = static_cast<std::int32_t>(count);
  }

  Platform* platform_;
  bool input_is_device_;
  std::array<char, kBlockSize> block_{};
  std::int32_t position_ = 0;
  std::int32_t last_index_ = -1;  // -1: the block is empty
  // The last block read from redirected input was full and did not end in
  // LF: should the input end here, its last line is still to be completed.
  bool line_end_owed_ = false;
};

// The console unit's reader, which start_console_reader makes afresh for each
// run of the layer. Inline: an input statement reaches it for every value.
inline constinit std::optional<RecordReader> console_unit_reader;
inline RecordReader& console_reader() { return *console_unit_reader; }
void start_console_reader(Platform& platform, bool input_is_device);

}  // namespace matris

#endif  // MATRIS_CONSOLE_RECORD_READER_H_
