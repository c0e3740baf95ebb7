// A cursor over the blocks of standard input, which the record reader lends
// a step that takes many lines at once: the rest of the console unit's block,
// then the blocks that the platform has read ahead from a regular file, with
// the block's rules (record_block.h) applied, and a settle that leaves the
// block and the platform where reading the bytes taken one block at a time
// would have left them. It knows nothing of lines or values.
#ifndef MATRIS_CONSOLE_BLOCK_CURSOR_H_
#define MATRIS_CONSOLE_BLOCK_CURSOR_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/record_block.h"
#include "console/record_reader.h"
#include "platform/platform.h"

namespace matris {

// Where standard input stands, read one block at a time, once the bytes from
// where a cursor began are read up to `end` (the last of them a line end):
// the block the cursor began in holds its first `rest` bytes, delivered
// with `start` bytes in all, and every block after it is delivered whole by
// the read that reaches a line end in it.
struct InputPositions {
  std::uint64_t start = 0;
  std::size_t rest = 0;
  std::uint64_t delivered_after(std::size_t end) const {
    if (end <= rest) return start;
    return start + ((end - 1 - rest) / kBlockSize + 1) * kBlockSize;
  }
};

class BlockCursor {
 public:
  // From where `reader` stands in its block. Nothing moves until settle.
  explicit BlockCursor(RecordReader& reader)
      : reader_(reader),
        platform_(*reader.platform_),
        rest_(reader.rest()),
        delivered_at_start_(platform_.input_delivered()),
        view_(rest_) {}
  BlockCursor(const BlockCursor&) = delete;
  BlockCursor& operator=(const BlockCursor&) = delete;

  // The bytes in view from the cursor on: only bytes whose reading one
  // block at a time changes the meaning of no block. First the block's rest,
  // then blocks of the read-ahead wholly in view (so that none is a last
  // block whose line is completed) and without a Ctrl+Z as their third-last
  // byte; the view lasts until the next call of the cursor.
  std::string_view view() const { return view_.substr(at_); }

  // Moves the cursor `count` bytes on, at most to the end of view().
  void advance(std::size_t count) { at_ += count; }

  // Shows more: view() starts where it did and reaches further. False, the
  // view as it was, when nothing more can be shown: the input ends there, or
  // the next block would change something. A view that starts in the
  // block's rest reaches at most kBlockSize bytes into the read-ahead.
  bool look_further();

  // How many bytes the cursor has moved on since it was made.
  std::size_t offset() const;

  // Where the input stands for the bytes from where the cursor began.
  InputPositions positions() const { return {delivered_at_start_, rest_.size()}; }

  // Leaves the block and the platform where reading the first `end` bytes
  // from where the cursor began would have left them, at most offset(); 0
  // leaves both as they were. When `end` lies beyond the block's rest the
  // reader reads the block that holds the byte before it, which the cursor
  // has shown, so that reading it raises nothing.
  void settle_at(std::size_t end);
  void settle() { settle_at(offset()); }

 private:
  enum class Where {
    block,  // in the block's rest
    seam,   // in the end of the block's rest joined to the first bytes read ahead
    ahead,  // in the read-ahead
  };

  bool see_more(std::size_t& at);
  bool enter_seam();

  RecordReader& reader_;
  Platform& platform_;
  const std::string_view rest_;  // what the block held when the cursor was made
  const std::uint64_t delivered_at_start_;
  Where where_ = Where::block;
  std::string_view view_;  // the bytes in view, from where it began
  std::size_t at_ = 0;     // the cursor, within view_
  // The seam: the end of the block's rest from seam_start_ (seam_rest_
  // bytes), then the first bytes of the read-ahead.
  std::array<char, 2 * kBlockSize> seam_{};
  std::size_t seam_start_ = 0;
  std::size_t seam_rest_ = 0;
  std::string_view ahead_;  // what the platform shows, from its next byte
  std::size_t usable_ = 0;  // of ahead_: its blocks that change nothing
  std::size_t given_ = 0;   // taken from the platform since the cursor was made
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_BLOCK_CURSOR_H_
