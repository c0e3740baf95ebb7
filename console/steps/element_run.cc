#include "console/steps/element_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "console/block_cursor.h"
#include "console/fast_paths.h"
#include "console/input_statement.h"
#include "console/layer_state.h"
#include "console/plain_lines.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "console/step_output.h"
#include "console/steps/element_job.h"
#include "console/steps/pipe_element_run.h"
#include "console/steps/step_pipeline.h"

namespace matris {
namespace {

// The lines of one piece: about 1 MiB of prompts at most, and a sixteenth
// of the run down to an eighth of that.
constexpr std::size_t kPieceLines = 16384;
constexpr std::size_t kLeastPieceLines = 2048;
// A run shorter than this is laid out into the gathered output on this
// thread: starting threads would cost more than it saves.
constexpr std::size_t kThreadedLines = 4096;

// The lines of an element run, in order, from where the input block stands:
// those that the block's cursor shows (its rest, then the blocks read ahead
// that reading one statement at a time would read without a change of
// meaning), as long as each is plain.
class LineSource {
 public:
  explicit LineSource(RecordReader& reader) : cursor_(reader) {}

  // Copies up to `most` of the lines that follow to `into` (which has
  // line_room(most) bytes) after its first `bytes`, and sets the kValueReach
  // bytes after them, for plain_value; fewer only when the run has ended.
  // Returns how many, and adds their bytes to `bytes`.
  std::size_t read(char* into, std::size_t most, std::size_t& bytes) {
    std::size_t count = 0;
    while (count < most && !ended_) {
      const std::string_view view = cursor_.view();
      const PlainRun run = plain_run(view.data(), view.data() + view.size(), most - count);
      std::memcpy(into + bytes, view.data(), run.bytes);
      bytes += run.bytes;
      count += run.lines;
      cursor_.advance(run.bytes);
      // A line that goes on past the view goes on in the bytes further on.
      if (run.next == kNotPlain || (run.next == kGoesOn && !cursor_.look_further())) ended_ = true;
    }
    std::memset(into + bytes, 0, kValueReach);
    return count;
  }
  bool ended() const { return ended_; }

  // Where the input would stand after the lines read.
  InputPositions positions() const { return cursor_.positions(); }
  // Leaves the input block, and the platform, where reading the lines one
  // statement at a time would have left them: all of them, or those that
  // end before `end`, counted in bytes from the run's first line (0 leaves
  // both as they were when it began).
  void settle() { cursor_.settle(); }
  void settle_at(std::size_t end) { cursor_.settle_at(end); }

 private:
  BlockCursor cursor_;
  bool ended_ = false;
};

// The run's lines read so far: the first piece's, before the run decides
// how to take them.
struct FirstLines {
  std::unique_ptr<char[]> lines;
  std::size_t count = 0;
  std::size_t bytes = 0;
};

// The statements of `first` through the gathered output, whose failed write
// raises at a statement, before its line is read.
std::int64_t put_each(const ElementJob& job, LineSource& source, const FirstLines& first) {
  std::size_t put = 0;
  try {
    job.put_each(first.lines.get(), first.count, put);
  } catch (const RuntimeError&) {
    source.settle_at(bytes_of_lines(first.lines.get(), put));
    throw;
  }
  source.settle();
  return static_cast<std::int64_t>(first.count);
}

// The run on the pipeline, `left` statements at most, `lines` a piece, in
// about `pieces` pieces: what is gathered goes out with the first records,
// in the pieces that gathering them would write; a failed write leaves the
// run to the rules, on the device as the run left it.
std::int64_t run_on_threads(ElementJob& job, LineSource& source, const FirstLines& first,
                            std::int64_t left, std::size_t lines, std::int64_t pieces) {
  const ThreadPlan plan = plan_threads(pieces);
  const auto slots =
      static_cast<std::size_t>(std::min<std::int64_t>(pieces, plan.layout_threads + 3));
  if (!job.make_room(slots, lines)) return put_each(job, source, first);
  StepPipeline pipeline(job, slots, lines * job.record_bytes() + RecordSpace::kSlack,
                        [&job](std::size_t) { return job.take_room(); });
  StepOutput output(StepOutput::Writes::as_gathered, job.prompt_bytes());
  if (pipeline.slots() == 0 || !output.ready()) return put_each(job, source, first);
  job.write_through(output, StepOutput::Writes::as_gathered);
  pipeline.start(step_crew(), plan);
  Piece* piece = pipeline.next_slot();
  LineRoom& room = job.room(*piece);
  std::memcpy(room.lines.get(), first.lines.get(), first.bytes + kValueReach);
  room.bytes = first.bytes;
  room.start = 0;
  piece->count = first.count;
  auto taken = static_cast<std::int64_t>(first.count);
  std::size_t bytes = first.bytes;
  pipeline.hand_on(*piece);
  while (taken < left && !source.ended() && (piece = pipeline.next_slot()) != nullptr) {
    LineRoom& next = job.room(*piece);
    piece->first = taken;
    next.start = bytes;
    next.bytes = 0;
    const auto most = std::min(left - taken, static_cast<std::int64_t>(lines));
    piece->count = source.read(next.lines.get(), static_cast<std::size_t>(most), next.bytes);
    if (piece->count == 0) break;
    taken += static_cast<std::int64_t>(piece->count);
    bytes += next.bytes;
    pipeline.hand_on(*piece);
  }
  const std::optional<ErrorCode> failed = pipeline.finish();
  output.finish(failed);
  if (failed) {
    source.settle_at(0);
    return 0;
  }
  source.settle();
  return taken;
}

// Whether take_element_run can take anything in this run of the layer: the
// fast paths on, standard input a regular file and standard output gathered,
// and no element run's write failed.
bool element_runs_possible() {
  return threaded_steps() && StepOutput::possible(StepOutput::Writes::as_gathered);
}

// Takes the statements from `from` on as one step for as long as their lines
// are plain, and returns how many; 0 when the step does not apply or the
// next line is not plain, and when a write of its threads failed. Raises
// only as a failed write of the prompts would, with every thread joined
// first.
std::int64_t take_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                              ElementGrid::Place from) {
  if (!element_runs_possible()) return 0;
  RecordReader& reader = console_reader();
  if (!element_run_may_start(reader)) return 0;

  const std::int64_t start = grid.index(from);
  const std::int64_t left = grid.size() - start;
  const std::size_t lines = piece_share(static_cast<double>(left), kLeastPieceLines, kPieceLines);
  FirstLines first;
  const auto most = static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(lines)));
  first.lines.reset(new (std::nothrow) char[line_room(most)]);
  if (!first.lines) return 0;
  LineSource source(reader);
  first.count = source.read(first.lines.get(), most, first.bytes);
  if (first.count == 0) return 0;
  enter_statement(ErrorContext::read);
  ElementJob job(prompt, grid, start, source.positions());
  const auto taken = static_cast<std::int64_t>(first.count);
  const bool short_run = taken == left || source.ended();
  if (short_run && first.count < scaled(kThreadedLines)) return put_each(job, source, first);
  const auto each = static_cast<std::int64_t>(lines);
  return run_on_threads(job, source, first, left, lines, short_run ? 1 : (left + each - 1) / each);
}

}  // namespace

void put_element_statements(RecordTemplate& prompt, const ElementGrid& grid) {
  OutputStatement out;
  InputStatement in;
  // Asked once: the step applies to a whole run of the layer or to none of
  // it, unless its write fails, which take_element_run asks itself.
  const bool runs = element_runs_possible();
  const bool pipe_runs = !runs && pipe_element_runs_possible();
  ElementGrid::Place at;
  std::int32_t shown_row = 0;  // the row that the prompt shows
  for (std::int64_t next = 0; next < grid.size();) {
    const std::int64_t taken = runs        ? take_element_run(prompt, grid, at)
                               : pipe_runs ? take_pipe_element_run(prompt, grid, at)
                                           : 0;
    if (taken > 0) {
      next += taken;
      if (next == grid.size()) break;
      at = grid.place(next);
    }
    if (at.row != shown_row) prompt.set_integer(0, shown_row = at.row);
    prompt.set_integer(1, at.column);
    out.put(prompt);
    in.begin();
    in.get_integer(grid.element(at.row, at.column));
    in.end();
    ++next;
    at = grid.after(at);
  }
}

}  // namespace matris
