#include "console/record_reader.h"

#include <optional>
#include <span>
#include <utility>

#include "console/layer_state.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"

namespace matris {

void start_console_reader(Platform& platform, bool input_is_device) {
  console_unit_reader.emplace(platform, input_is_device);
}

// A pipe may deliver a line in pieces: read on into the same block until it
// ends in LF, is full, or the input ends.
IoResult RecordReader::read_block(std::size_t length) {
  const std::span<char> block(block_.data(), length);
  IoResult result = platform_->read(Stream::input, block);
  if (input_is_device_ || result.failure != IoFailure::none) return result;
  while (result.bytes < block.size() && block[result.bytes - 1] != '\n') {
    const IoResult more = platform_->read(Stream::input, block.subspan(result.bytes));
    if (more.failure == IoFailure::end_of_input) break;
    if (more.failure != IoFailure::none) return {result.bytes, IoFailure::other};
    result.bytes += more.bytes;
  }
  return result;
}

char RecordReader::fill_record_buffer() {
  ready_for(OutputDue::before_read);
  return accept_block(read_block(kBlockSize));
}

char RecordReader::accept_block(IoResult result) {
  note_input_delivered(platform_->input_delivered());
  const auto n = static_cast<std::int32_t>(result.bytes);
  position_ = 0;
  last_index_ = n - 1;
  if (result.failure == IoFailure::other) raise_statement_error(ErrorCode::read_failed);
  if (n == 0) {
    // A last line that filled its block whole is completed by a block of its
    // own; the end of the input shows at the read after it.
    if (!std::exchange(line_end_owed_, false)) raise_statement_error(ErrorCode::end_of_input);
    block_[0] = '\n';
    last_index_ = 0;
    position_ = 1;
    return '\n';
  }
  line_end_owed_ = false;
  const std::string_view block(block_.data(), result.bytes);
  if (block_completed_in_place(block)) {
    block_[result.bytes] = '\n';
    last_index_ = n;
  }
  if (block_owes_line_end(block)) {
    if (input_is_device_) {
      // The rest of the line is not the shell's next command.
      platform_->discard_typed_input();
      raise_statement_error(ErrorCode::line_too_long);
    }
    line_end_owed_ = true;
  }
  if (block_ends_input(block)) raise_statement_error(ErrorCode::end_of_input);
  position_ = 1;
  return block_[0];
}

void RecordReader::finish_line() {
  if (input_is_device_) {
    // A console line is read whole; dropping it is emptying the block.
    if (position_ == 0 && last_index_ == -1) fill_record_buffer();
    discard();
  } else {
    while (next_char() != '\n') {
    }
  }
}

}  // namespace matris
