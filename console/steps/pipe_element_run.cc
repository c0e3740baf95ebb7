#include "console/steps/pipe_element_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "console/pipe_cursor.h"
#include "console/plain_lines.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "console/step_output.h"
#include "console/steps/element_job.h"
#include "console/steps/step_pipeline.h"

namespace matris {
namespace {

// The lines of one piece: a line for every kPipeBytesPerPieceLine bytes
// that the pipe holds now (a sixth of them or so, in lines of ten or eleven
// bytes), so that the blocks of the pieces written are read, and the pipe's
// writer fills it again, while later pieces are checked and laid out;
// within these bounds.
constexpr std::size_t kPieceLines = 8192;
constexpr std::size_t kLeastPieceLines = 256;
constexpr std::size_t kPipeBytesPerPieceLine = 64;
// The lines of the next piece, by what the pipe holds now.
std::size_t piece_target(const PipeCursor& cursor) {
  return std::clamp(cursor.looked() / kPipeBytesPerPieceLine, scaled(kLeastPieceLines),
                    scaled(kPieceLines));
}

// The least run worth a step, unless the grid ends sooner.
constexpr std::size_t kLeastLines = 128;

// What the run knows of a piece handed on: the statements of the run
// through its last, where its lines end, and of the statements through it
// the last that reads a block (0: none); once the piece is written, the
// blocks before its last may be read, and the statements one at a time
// would stand after it.
struct PieceEnd {
  std::int64_t statements = 0;
  std::size_t end = 0;
  std::int64_t reader = 0;
};

// The lines of the run, in order, from where the input block stands, as
// long as each is plain: what the pipe's cursor shows, and further on what
// `more` lets it show.
class PipeLines {
 public:
  explicit PipeLines(PipeCursor& cursor) : cursor_(cursor) {}

  // Copies up to `most` of the lines that follow to `into` (which has
  // line_room(most) bytes) after its first `bytes`, and sets the kValueReach
  // bytes after them, for plain_value; fewer when the run has ended or when
  // `more` found nothing more for now. Returns how many, and adds their
  // bytes to `bytes`.
  template <typename More>
  std::size_t read(char* into, std::size_t most, std::size_t& bytes, const More& more) {
    std::size_t count = 0;
    while (count < most && !ended_) {
      const std::string_view view = cursor_.view();
      const PlainRun run = plain_run(view.data(), view.data() + view.size(), most - count);
      std::memcpy(into + bytes, view.data(), run.bytes);
      bytes += run.bytes;
      count += run.lines;
      cursor_.advance(run.bytes);
      if (run.next == kNotPlain) ended_ = true;
      // A line that goes on past the view goes on in the bytes further on.
      if (run.next == kGoesOn && !more()) break;
    }
    std::memset(into + bytes, 0, kValueReach);
    return count;
  }
  bool ended() const { return ended_; }

 private:
  PipeCursor& cursor_;
  bool ended_ = false;
};

// Of the `count` lines of a piece at `lines` (`bytes` of them, the first
// `start` bytes into the run), how many up to the last that reads a block:
// the one that holds the first byte of the block of the piece's last byte.
std::size_t reading_lines(const PipeCursor& cursor, const char* lines, std::size_t count,
                          std::size_t start, std::size_t bytes) {
  const std::optional<std::size_t> block = cursor.block_of(start + bytes - 1);
  if (!block || *block < start) return 0;
  std::size_t line = bytes;  // where line k + 1 begins
  for (std::size_t k = count; k-- > 0;) {
    do --line;
    while (line > 0 && lines[line - 1] != '\n');
    if (start + line <= *block) return k + 1;
  }
  return 0;
}

// The run on the pipeline, `left` statements at most, in pieces of up to
// `piece_lines` lines; run() is given the lines of its first piece.
class PipeRun {
 public:
  PipeRun(ElementJob& job, PipeCursor& cursor, PipeLines& lines, std::int64_t left,
          std::size_t piece_lines)
      : job_(job), cursor_(cursor), lines_(lines), left_(left), piece_lines_(piece_lines) {}

  std::int64_t run(const char* first_lines, std::size_t first_count, std::size_t first_bytes);

 private:
  bool hand_on(Piece& piece, std::size_t count, std::size_t bytes);
  void take_written(StepPipeline& pipeline);
  bool see_more(StepPipeline& pipeline);
  std::int64_t stop_after(std::optional<ErrorCode> failure, StepOutput& output);

  ElementJob& job_;
  PipeCursor& cursor_;
  PipeLines& lines_;
  std::int64_t left_;
  std::size_t piece_lines_;
  std::vector<PieceEnd> ends_;  // of the pieces handed on, by piece % slots
  std::int64_t handed_ = 0;
  std::int64_t processed_ = 0;  // pieces written whose blocks were read
  std::int64_t taken_ = 0;      // statements handed on
  std::size_t bytes_ = 0;       // their lines
  std::int64_t reader_ = 0;     // the last of them that reads a block
  PieceEnd restart_;            // the last piece whose blocks were read, once one read
};

// Sets the piece's share and hands it on; false for a piece of none.
bool PipeRun::hand_on(Piece& piece, std::size_t count, std::size_t bytes) {
  if (count == 0) return false;
  LineRoom& room = job_.room(piece);
  piece.first = taken_;
  piece.count = count;
  room.start = bytes_;
  room.bytes = bytes;
  room.reading = reading_lines(cursor_, room.lines.get(), count, bytes_, bytes);
  if (room.reading > 0) reader_ = taken_ + static_cast<std::int64_t>(room.reading);
  taken_ += static_cast<std::int64_t>(count);
  bytes_ += bytes;
  ends_[static_cast<std::size_t>(handed_) % ends_.size()] = {taken_, bytes_, reader_};
  ++handed_;
  return true;
}

// Reads the blocks that the statements of the pieces written so far read
// (but the last, which the settle reads into the input block).
void PipeRun::take_written(StepPipeline& pipeline) {
  const std::int64_t written = pipeline.written();
  for (; processed_ < written; ++processed_) {
    const PieceEnd& end = ends_[static_cast<std::size_t>(processed_) % ends_.size()];
    cursor_.take_before(end.end);
    if (end.reader > 0) restart_ = end;
  }
}

// Shows more of the pipe: what is written lets its blocks be read and the
// pipe's writer write more; waits for the pieces in flight, never for the
// pipe. False when nothing more is there with every piece written.
bool PipeRun::see_more(StepPipeline& pipeline) {
  while (true) {
    take_written(pipeline);
    if (cursor_.look_further()) return true;
    if (processed_ == handed_ || !pipeline.wait_written(processed_ + 1)) return false;
  }
}

std::int64_t PipeRun::run(const char* first_lines, std::size_t first_count,
                          std::size_t first_bytes) {
  const auto share = static_cast<std::int64_t>(piece_lines_);
  const ThreadPlan plan = plan_threads((left_ + share - 1) / share);
  const auto slots = static_cast<std::size_t>(
      std::min<std::int64_t>((left_ + share - 1) / share, plan.layout_threads + 3));
  if (!job_.make_room(slots, piece_lines_)) return 0;
  try {
    ends_.resize(slots);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  StepPipeline pipeline(job_, slots, piece_lines_ * job_.record_bytes() + RecordSpace::kSlack,
                        [this](std::size_t) { return job_.take_room(); });
  StepOutput output(StepOutput::Writes::before_reads);
  if (!output.ready()) return 0;
  if (pipeline.slots() == 0) {
    output.finish(std::nullopt);  // gathered again, as it was
    return 0;
  }
  ends_.resize(pipeline.slots());
  enter_statement(ErrorContext::read);
  job_.write_through(output, StepOutput::Writes::before_reads);
  pipeline.start(step_crew(), plan);
  Piece* piece = pipeline.next_slot();
  std::memcpy(job_.room(*piece).lines.get(), first_lines, first_bytes + kValueReach);
  hand_on(*piece, first_count, first_bytes);
  pipeline.hand_on(*piece);
  const auto more = [this, &pipeline] { return see_more(pipeline); };
  while (taken_ < left_ && !lines_.ended() && (piece = pipeline.next_slot()) != nullptr) {
    take_written(pipeline);
    LineRoom& room = job_.room(*piece);
    std::size_t bytes = 0;
    const auto most = std::min(left_ - taken_, static_cast<std::int64_t>(piece_target(cursor_)));
    const std::size_t count =
        lines_.read(room.lines.get(), static_cast<std::size_t>(most), bytes, more);
    if (!hand_on(*piece, count, bytes)) break;
    pipeline.hand_on(*piece);
  }
  return stop_after(pipeline.finish(), output);
}

// Once every piece is written or a write failed: the input block settled,
// and what is gathered, as the statements one at a time leave them.
std::int64_t PipeRun::stop_after(std::optional<ErrorCode> failure, StepOutput& output) {
  if (!failure) {
    cursor_.settle_at(bytes_);
    output.finish(std::nullopt);
    return taken_;
  }
  if (restart_.statements == 0) {
    // Nothing was read: the rules take the run again from its start.
    cursor_.settle_at(0);
    output.finish(failure);
    return 0;
  }
  // The rules go on after the last piece whose blocks were read, with what
  // the statements one at a time had gathered there: the records after the
  // last that read.
  cursor_.settle_at(restart_.end);
  const auto kept = static_cast<std::size_t>(restart_.statements - restart_.reader);
  std::string records(kept * job_.record_bytes() + RecordSpace::kSlack, '\0');
  records.resize(static_cast<std::size_t>(
      job_.lay_out_records(restart_.reader, kept, records.data()) - records.data()));
  output.finish_after(*failure, static_cast<std::size_t>(restart_.reader) * job_.record_bytes(),
                      records);
  return restart_.statements;
}

}  // namespace

bool pipe_element_runs_possible() {
  return threaded_steps() && StepOutput::possible(StepOutput::Writes::before_reads);
}

std::int64_t take_pipe_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                                   ElementGrid::Place from) {
  if (!pipe_element_runs_possible()) return 0;
  RecordReader& reader = console_reader();
  if (!element_run_may_start(reader)) return 0;
  const std::size_t rest = reader.rest().size();

  // Nothing there to look at, or no way to look: no room is taken, since
  // the rules then take every statement one at a time.
  char probe[1];
  if (layer_platform().peek_input(0, probe) == 0) return 0;

  const std::int64_t start = grid.index(from);
  const std::int64_t left = grid.size() - start;
  PipeCursor cursor(
      reader,
      static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t{1} << 20)) * kLongestLine);
  if (!cursor.ready()) return 0;
  cursor.look_further();
  const auto most =
      static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(piece_target(cursor))));
  const std::unique_ptr<char[]> first(new (std::nothrow) char[line_room(most)]);
  if (!first) return 0;
  PipeLines lines(cursor);
  std::size_t bytes = 0;
  const std::size_t count =
      lines.read(first.get(), most, bytes, [&cursor] { return cursor.look_further(); });
  // Nothing is read yet: a run too short to gain, or one that reads no
  // block, is left to the rules.
  if (count < std::min(most, scaled(kLeastLines)) || bytes <= rest) return 0;
  ElementJob job(prompt, grid, start, {});
  PipeRun run(job, cursor, lines, left, scaled(kPieceLines));
  return run.run(first.get(), count, bytes);
}

}  // namespace matris
