// The pipeline that a step of many statements runs on, knowing nothing of
// statements: the step cut into pieces, which go round a ring of slots. The
// calling thread hands pieces on in order, layout members of the crew lay
// out any piece handed on, and one writer writes them in order while later
// ones are laid out; a member that cannot be started leaves its share to the
// calling thread. Also here: how large a step's pieces are and how many
// threads it takes.
//
// Why the threads are safe, for every step on the pipeline:
// - A slot's state (below) changes only under the pipeline's lock, and a
//   piece is touched only by the one thread that its state gives it to, so
//   no two threads share a piece's bytes unguarded; each hand-over happens
//   under the lock, which orders what one thread wrote before what the next
//   reads.
//     free        the calling thread, which fills it and hands it on
//     handed_on   no thread, until a layout thread claims it
//     laying_out  the one layout thread (or the caller) that claimed it
//     laid_out    the writer (or the caller), once it is the next to write
// - What a job lays out beside its piece belongs to that piece alone (an
//   element's place in its grid, the slot's own room), and what it reads
//   besides no thread writes while the step runs.
// - The writer alone writes to standard output, through the object that
//   standard output lends the step; the layer's thread writes nothing while
//   the step runs.
// - Every member is done with the step before finish() or the destructor
//   returns, and the crew's members are parked again.
#ifndef MATRIS_CONSOLE_STEPS_STEP_PIPELINE_H_
#define MATRIS_CONSOLE_STEPS_STEP_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/runtime_error.h"
#include "platform/thread_annotations.h"
#include "platform/thread_crew.h"
#include "platform/thread_sync.h"

namespace matris {

// A piece of a step: a share of its statements and the records laid out
// for them.
struct Piece {
  std::size_t slot = 0;    // its place in the ring, for what its job keeps beside it
  std::int64_t first = 0;  // its first statement, counted in the step
  std::size_t count = 0;   // its statements
  char* out = nullptr;     // room for its records
  std::size_t bytes = 0;   // of out, once laid out
};

// What a step does with its pieces.
class StepJob {
 public:
  virtual ~StepJob() = default;
  // Lays out the piece's records at piece.out and sets piece.bytes,
  // touching nothing but the piece and what the job keeps for its slot. Any
  // thread, beside other pieces being laid out and written.
  virtual void lay_out(Piece& piece) const = 0;
  // Writes a piece laid out, the pieces in order, one thread at a time;
  // returns the error that ends the step, if one does.
  virtual std::optional<ErrorCode> write(const Piece& piece) = 0;
};

// The threads a step takes beside the calling thread.
struct ThreadPlan {
  unsigned layout_threads = 0;
  bool writer = false;
};

// For a step of about `pieces` pieces: a writer when there are two pieces
// and two cores, and a layout thread for every four pieces, up to eight and
// the cores left.
ThreadPlan plan_threads(std::int64_t pieces);

// A size of a step's pieces, or the least that a step must reach to run on
// threads, as this build takes it: the fuzz builds take them smaller
// (step_piece_divisor).
std::size_t scaled(std::size_t size);

// How many units (lines, bytes) a piece of a step of `total` units takes: a
// sixteenth of it, at least scaled(least) and at most scaled(most), so that
// a shorter step still has pieces enough for the threads and its first
// piece is soon ready.
std::size_t piece_share(double total, std::size_t least, std::size_t most);

class StepPipeline {
 public:
  // Takes room for up to `slots` pieces of `bytes` bytes of records each, as
  // many as the heap gives: for each, first what the job keeps beside it
  // (`take_room(slot)`, which throws nothing and is false when the heap
  // refuses it), then its records.
  StepPipeline(StepJob& job, std::size_t slots, std::size_t bytes,
               const std::function<bool(std::size_t slot)>& take_room);
  StepPipeline(const StepPipeline&) = delete;
  StepPipeline& operator=(const StepPipeline&) = delete;
  ~StepPipeline() { stop(); }

  std::size_t slots() const { return pieces_.size(); }

  // Sets members of `crew` to work as `plan` says (none for a ring of one
  // slot); those that cannot start leave their share to the calling thread.
  // The calling thread, which owns the crew, alone calls what follows.
  void start(ThreadCrew& crew, const ThreadPlan& plan);

  // The slot for the next piece, once it is free; nullptr when the step is
  // to stop (a write failed).
  Piece* next_slot() EXCLUDES(mutex_);
  // Hands the piece in the slot on, its share set.
  void hand_on(Piece& piece) EXCLUDES(mutex_);

  // How many pieces have been written, in order, and all their bytes with
  // them; a piece whose write failed is not among them.
  std::int64_t written() EXCLUDES(mutex_);
  // Waits until `pieces` pieces have been written (at most those handed
  // on) or a write failed; false when one did.
  bool wait_written(std::int64_t pieces) EXCLUDES(mutex_);

  // Waits for every piece handed on to be written, and for every member to
  // be done; the error that stopped the step, if one did.
  std::optional<ErrorCode> finish() EXCLUDES(mutex_);

 private:
  enum class State { free, handed_on, laying_out, laid_out };

  Piece& slot(std::int64_t piece);
  State& state(const Piece& piece) REQUIRES(mutex_) { return states_[piece.slot]; }
  Piece* claim_handed() REQUIRES(mutex_);
  // These let the lock go while they lay out or write, and hold it again.
  void lay_out(Piece& piece) REQUIRES(mutex_);
  bool write_next() REQUIRES(mutex_);
  bool help() REQUIRES(mutex_);
  void lay_out_any() EXCLUDES(mutex_);
  void write_in_order() EXCLUDES(mutex_);
  void stop() EXCLUDES(mutex_);

  StepJob& job_;
  std::vector<std::unique_ptr<char[]>> room_;  // each slot's records
  std::vector<Piece> pieces_;
  ThreadCrew* crew_ = nullptr;  // while its members work on the step
  // What a member does: the first writes when there is a writer, the others
  // lay out.
  struct Work {
    StepPipeline& pipeline;
    void operator()(unsigned member) const noexcept;
  };
  const Work work_{*this};
  // Set before the members start, and read only after.
  bool has_writer_ = false;
  unsigned layout_threads_ = 0;

  Mutex mutex_;
  // Each waits for its own: a piece to lay out, the next piece laid out, a
  // free slot (or, without a writer, the next piece laid out).
  ConditionVariable for_layout_;
  ConditionVariable for_writer_;
  ConditionVariable for_caller_;
  std::vector<State> states_ GUARDED_BY(mutex_);  // by slot
  std::int64_t handed_ GUARDED_BY(mutex_) = 0;    // pieces handed on
  std::int64_t written_ GUARDED_BY(mutex_) = 0;   // pieces written, in order
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::optional<ErrorCode> failure_ GUARDED_BY(mutex_);
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_STEP_PIPELINE_H_
