// The object that standard output lends a step which lays out many records
// at once and writes them from another thread (console/steps/): it takes
// what is gathered, writes the step's records after it, and gives back what
// it keeps; when a write fails, standard output writes through the device as
// that write left it from then on. It is made and finished on the layer's
// thread, and its writes run on one thread at a time while the layer's
// thread writes nothing else; the platform's write and note_gathered are
// called from that thread.
#ifndef MATRIS_CONSOLE_STEP_OUTPUT_H_
#define MATRIS_CONSOLE_STEP_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

struct InputMark;

class StepOutput {
 public:
  // How the step's records go out.
  enum class Writes {
    // Each piece with a write of its own, after what was gathered.
    at_once,
    // Where gathering them one after another would have written them out:
    // the bytes before each such place go out with the piece that reaches
    // it, and the rest are kept and gathered again once the step is done, so
    // that every later write out, and the statement a failed one raises at,
    // falls where it would have.
    as_gathered,
    // Before each read of standard input, a pipe, that the statements one
    // at a time would have made, since each writes out all that is gathered
    // first: the bytes before such a read go out with the piece that holds
    // it, and the rest are kept and gathered again once the step is done.
    before_reads,
  };

  // Whether a step may write so in this run of the layer: standard output
  // gathered (as_gathered: and standard input a regular file, whose reads
  // never wait, so that nothing gathered is due before them; before_reads:
  // and standard input no regular file), and no step's write failed before.
  static bool possible(Writes writes);

  // As the step starts. at_once: writes out what is gathered, raising as a
  // flush does. as_gathered, for statements each of a line end and a record
  // of `record` bytes: takes what is gathered, to go out with the step's
  // first write, and room for a buffer's worth of bytes kept and for where
  // standard input stood for them; ready() is false, and nothing is taken,
  // when that room cannot be had.
  explicit StepOutput(Writes writes, std::size_t record = 0);
  StepOutput(const StepOutput&) = delete;
  StepOutput& operator=(const StepOutput&) = delete;
  ~StepOutput();
  bool ready() const { return ready_; }

  // at_once: writes `records` (line ends and records, the last of its bytes
  // a record's characters) as their own writes would have gone out; the
  // error that a cut record raises, if one does.
  std::optional<ErrorCode> write(std::string_view records);

  // Where standard input stood for statements of a piece: into[k - first]
  // for statement k, from `first` on.
  using Delivered = std::function<void(std::size_t first, std::span<std::uint64_t> into)>;

  // as_gathered: `records` are `count` statements, each a line end and a
  // record of `record` bytes, written where gathering them one after
  // another would have written them out; `delivered` tells where the input
  // stood for those whose bytes are kept. The error that a cut record
  // raises, if one does.
  std::optional<ErrorCode> write_as_gathered(std::string_view records, std::size_t count,
                                             std::size_t record, const Delivered& delivered);

  // before_reads: `records` are statements, each a line end and a record of
  // `each` bytes in all, of which the first `reading` read standard input
  // (their bytes and what is kept go out before the last of those reads);
  // the error that a cut record raises, if one does.
  std::optional<ErrorCode> write_before_reads(std::string_view records, std::size_t reading,
                                              std::size_t each);

  // Once the step's writes are done, back on the layer's thread. Without
  // `failure`: what was kept is what is gathered, with where the input stood
  // for it (before_reads: once a read was among the statements, what is kept
  // fits). After it (as_gathered): what was gathered when the step began is
  // gathered again, and every write out from then on meets the device as
  // the step's writes left it, so that the rules, taking the step's
  // statements again, fail where and as those statements would have.
  void finish(std::optional<ErrorCode> failure);

  // before_reads, after `failure`, for a step that has read the input of
  // its statements up to one that the rules take again from: the first
  // `records_before` bytes of the step's records went out before the last
  // read among those statements, and `gathered` (at most a buffer's worth)
  // is what the statements one at a time would have gathered after it,
  // which is gathered again. Every write out from then on meets the device
  // as the step's writes left it, so that the rules, taking the statements
  // from there again, fail where and as they would have.
  void finish_after(ErrorCode failure, std::size_t records_before, std::string_view gathered);

 private:
  void note_pieces(std::string_view bytes) const;
  void keep_marks(std::size_t count, std::size_t each, std::size_t from,
                  const Delivered& delivered);

  Writes writes_;
  bool ready_ = false;
  Platform& platform_;
  // as_gathered: what is kept beyond the last write out, where the input
  // stood for it, and how full the gathered output would be.
  std::unique_ptr<char[]> kept_;
  std::size_t kept_bytes_ = 0;
  std::size_t kept_room_ = 0;
  bool kept_begins_gathered_ = true;  // it begins with what was gathered when the step began
  std::unique_ptr<InputMark[]> marks_;
  std::unique_ptr<std::uint64_t[]> delivered_;  // room for `delivered` to fill
  std::size_t mark_room_ = 0;
  std::size_t mark_count_ = 0;
  std::size_t used_ = 0;
  // What was gathered when the step began, and of the bytes after it how
  // many the writes tried and how many went out.
  std::size_t gathered_used_ = 0;
  std::size_t gathered_record_end_ = 0;
  std::size_t tried_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEP_OUTPUT_H_
