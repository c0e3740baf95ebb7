#include "console/steps/statement_run.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "console/runtime_error.h"
#include "console/step_output.h"
#include "console/steps/step_pipeline.h"

namespace matris {
namespace {

// A piece holds a sixteenth of the run's records, from a quarter of the most
// up to the most; a run of fewer records is not laid out on threads.
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
constexpr std::size_t kLeastPieceBytes = std::size_t{64} * 1024;
constexpr std::size_t kThreadedBytes = std::size_t{512} * 1024;

// The records of a run of output statements, each laid out by the caller's
// function on a statement that lays out into the piece, and written at once.
class StatementJob final : public StepJob {
 public:
  StatementJob(const StatementFunction& put, std::size_t scratch_values, bool line_end_pending)
      : put_(put), scratch_values_(scratch_values), line_end_pending_(line_end_pending) {}

  // The room of `slots` slots; false when the heap refuses even the list of
  // them.
  bool make_room(std::size_t slots) {
    try {
      scratch_.reserve(slots);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool take_room() {
    std::unique_ptr<std::int32_t[]> scratch;
    if (scratch_values_ > 0) {
      scratch.reset(new (std::nothrow) std::int32_t[scratch_values_]);
      if (!scratch) return false;
    }
    scratch_.push_back(std::move(scratch));
    return true;
  }

  void write_through(StepOutput& output) { output_ = &output; }

  void lay_out(Piece& piece) const override {
    // Every statement leaves a record's line end pending: only the run's
    // first may find none.
    RecordSpace space{piece.out, piece.first > 0 || line_end_pending_};
    const std::span<std::int32_t> scratch(scratch_[piece.slot].get(), scratch_values_);
    for (std::size_t k = 0; k < piece.count; ++k) {
      MemoryStatement out{MemoryRecords(space)};
      put_(piece.first + static_cast<std::int64_t>(k), out, scratch);
    }
    piece.bytes = static_cast<std::size_t>(space.next - piece.out);
  }

  std::optional<ErrorCode> write(const Piece& piece) override {
    return output_->write({piece.out, piece.bytes});
  }

 private:
  const StatementFunction& put_;
  std::size_t scratch_values_;
  bool line_end_pending_;
  std::vector<std::unique_ptr<std::int32_t[]>> scratch_;  // by slot
  StepOutput* output_ = nullptr;
};

}  // namespace

bool put_statement_run(std::int64_t count, std::size_t most_bytes, std::size_t scratch_values,
                       const StatementFunction& put) {
  if (!threaded_steps() || !StepOutput::possible(StepOutput::Writes::at_once) || count <= 0) {
    return false;
  }
  const auto total = static_cast<double>(count) * static_cast<double>(most_bytes);
  const std::size_t per_piece =
      std::max<std::size_t>(1, piece_share(total, kLeastPieceBytes, kPieceBytes) / most_bytes);
  // A short run costs more in threads than it saves; a statement larger than
  // a few pieces is laid out as it is put.
  if (total < static_cast<double>(scaled(kThreadedBytes)) || most_bytes > 4 * kPieceBytes) {
    return false;
  }
  const auto each = static_cast<std::int64_t>(per_piece);
  const std::int64_t pieces = (count + each - 1) / each;
  const ThreadPlan plan = plan_threads(pieces);
  const auto slots =
      static_cast<std::size_t>(std::min<std::int64_t>(pieces, plan.layout_threads + 3));
  StatementJob job(put, scratch_values, output_unit().line_end_pending());
  if (!job.make_room(slots)) return false;
  StepPipeline pipeline(job, slots, per_piece * most_bytes + RecordSpace::kSlack,
                        [&job](std::size_t) { return job.take_room(); });
  if (pipeline.slots() == 0) return false;
  enter_statement(ErrorContext::write);
  StepOutput output(StepOutput::Writes::at_once);
  job.write_through(output);
  pipeline.start(step_crew(), plan);
  for (std::int64_t next = 0; next < count;) {
    Piece* const piece = pipeline.next_slot();
    if (piece == nullptr) break;
    piece->first = next;
    piece->count = static_cast<std::size_t>(std::min(count - next, each));
    next += static_cast<std::int64_t>(piece->count);
    pipeline.hand_on(*piece);
  }
  const std::optional<ErrorCode> failed = pipeline.finish();
  output.finish(failed);
  if (failed) raise_runtime_error(*failed, ErrorContext::write);
  output_unit().record_written();
  return true;
}

}  // namespace matris
