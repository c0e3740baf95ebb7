// A cursor over standard input, a pipe, which the record reader lends a step
// that takes many lines at once: the rest of the console unit's block, then
// the bytes that the pipe holds as the platform looks into it, cut into
// blocks as reading them one block at a time would cut them had they been
// there as the look found them: from the block boundary after the reader's
// block, kBlockSize bytes each, and a last part that ends in LF a block of
// its own. A last part without an LF is not shown (its read would wait for
// more), nor a block that ends the input (Ctrl+Z) and what comes after it.
//
// Looking takes nothing: a pipe cannot be given back, so the step reads
// blocks (takes them) only once what reading them one block at a time would
// have written out first has gone out, and a settle leaves the reader's
// block where those reads would have left it. It knows nothing of lines or
// values. The bytes looked at are those that the reads deliver as long as
// no other process reads the pipe meanwhile.
#ifndef MATRIS_CONSOLE_PIPE_CURSOR_H_
#define MATRIS_CONSOLE_PIPE_CURSOR_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/record_block.h"
#include "console/record_reader.h"
#include "platform/platform.h"

namespace matris {

class PipeCursor {
 public:
  // From where `reader` stands in its block; nothing is looked at yet. It
  // looks at `wanted` bytes beyond the block at most (and a block or two
  // more, for the block that holds the last of them), so that a short run
  // takes little room. ready() is false when the cursor's room cannot be had.
  PipeCursor(RecordReader& reader, std::size_t wanted);
  PipeCursor(const PipeCursor&) = delete;
  PipeCursor& operator=(const PipeCursor&) = delete;
  bool ready() const { return room_ != nullptr; }

  // The bytes in view from the cursor on: the block's rest, then the blocks
  // looked at; the view lasts until the next call of the cursor.
  std::string_view view() const { return {room_.get() + (at_ - base_), usable_ - at_}; }
  // Moves the cursor `count` bytes on, at most to the end of view().
  void advance(std::size_t count) { at_ += count; }
  // Where the cursor stands, in bytes from where it began.
  std::size_t offset() const { return at_; }
  // How many bytes the looks have found in the pipe and not taken yet.
  std::size_t looked() const { return looked_ - taken_; }

  // Looks into the pipe again, never waiting: true when the view reaches
  // further than before.
  bool look_further();

  // The first byte of the block whose read delivers byte `at` (counted from
  // where the cursor began, at most the end of the view); nothing for a
  // byte of the reader's block, read before the cursor began.
  std::optional<std::size_t> block_of(std::size_t at) const;

  // Reads from the pipe the blocks wholly before the one that delivers byte
  // `end - 1`: those that reading the bytes before `end` one block at a time
  // reads, but the last. Never waits: the pipe holds them.
  void take_before(std::size_t end);

  // Leaves the reader where reading the bytes before `end` one block at a
  // time would have left it: the blocks before taken, the one that holds
  // byte `end - 1` read into the reader's block with its own length, and
  // `end` its position; with `end` in the block's rest, only the position
  // moves. `end` lies at most at offset(), and in no block taken before.
  void settle_at(std::size_t end);

 private:
  // Where a run of whole blocks begins: after the reader's block, and after
  // each last part that ended in LF.
  struct Run {
    std::size_t start = 0;
    std::size_t end = SIZE_MAX;  // the end of its last block, once another run follows
  };

  const Run& run_of(std::size_t at) const;
  void take_from_pipe(std::size_t count);

  RecordReader& reader_;
  Platform& platform_;
  std::size_t rest_ = 0;  // the bytes of the reader's block from the cursor's start
  std::size_t room_size_;
  std::unique_ptr<char[]> room_;
  std::size_t base_ = 0;    // where room_ begins
  std::size_t taken_ = 0;   // read from the pipe up to here
  std::size_t looked_ = 0;  // the end of what the last look found
  std::size_t usable_ = 0;  // the end of the blocks shown
  std::size_t at_ = 0;      // the cursor
  std::vector<Run> runs_;
  bool stopped_ = false;  // a block that ends the input is in view: nothing after it shows
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_PIPE_CURSOR_H_
