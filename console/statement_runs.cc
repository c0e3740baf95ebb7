#include "console/statement_runs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/fast_paths.h"
#include "console/layer_state.h"
#include "console/plain_lines.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "platform/thread_crew.h"
#include "platform/thread_sync.h"

namespace matris {
namespace {

// The elements of one piece: about 1 MiB of prompts at most, and a
// sixteenth of the run down to an eighth of that, so that a shorter run
// still has pieces enough for the threads, and its first piece, which this
// thread scans before any starts, is soon ready.
constexpr std::size_t kPieceLines = 16384;
constexpr std::size_t kLeastPieceLines = 2048;
// A run shorter than this is laid out into the gathered output on this
// thread: starting threads would cost more than it saves.
constexpr std::size_t kThreadedLines = 4096;
// The records of one piece of a run of output statements, about (at most,
// and a sixteenth of the run down to a quarter of that), and the least that
// a run of them must reach to be laid out on threads.
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
constexpr std::size_t kLeastPieceBytes = std::size_t{64} * 1024;
constexpr std::size_t kThreadedBytes = std::size_t{512} * 1024;

// One of the sizes above as this build takes it: the fuzz builds take them
// smaller (statement_run_divisor).
std::size_t scaled(std::size_t size) {
  return std::max<std::size_t>(size / statement_run_divisor(), 1);
}

// A piece of a run: its input lines (for elements), then its records laid
// out.
struct Piece {
  enum class State { free, scanned, laying_out, laid_out };
  std::unique_ptr<char[]> lines;  // the input lines of element statements
  // Their values, on their way to the grid; for output statements, room that
  // a statement may use (StatementFunction's scratch).
  std::unique_ptr<std::int32_t[]> values;
  std::size_t value_count = 0;
  std::size_t line_bytes = 0;
  std::size_t line_start = 0;  // where its lines begin among the run's
  std::unique_ptr<char[]> out;
  std::int64_t first = 0;  // its first statement, counted in the run
  std::size_t count = 0;   // its statements
  std::size_t bytes = 0;   // of out, once laid out
  State state = State::free;
};

// What a layout thread does with a piece: lay its records out (and store its
// values), touching nothing but the piece and what the job owns.
class Job {
 public:
  virtual ~Job() = default;
  virtual void lay_out(Piece& piece) const = 0;
};

// The prompts and stores of a run of element statements.
class ElementLayout final : public Job {
 public:
  ElementLayout(const RecordTemplate& prompt, const ElementGrid& grid, std::int64_t start)
      : prompt_(prompt), grid_(grid), start_(start) {}

  std::size_t record_bytes() const { return kLineEnd.size() + prompt_.characters().size(); }

  // Lays out the piece's prompts, each after its line end, and stores its
  // values.
  void lay_out(Piece& piece) const override {
    RecordTemplate prompt = prompt_;
    const std::int64_t at = start_ + piece.first;
    std::int64_t i = at / grid_.columns + 1;
    std::int64_t j = at % grid_.columns + 1;
    prompt.set_integer(0, static_cast<std::int32_t>(i));
    char* out = piece.out.get();
    const char* line = piece.lines.get();
    for (std::size_t k = 0; k < piece.count; ++k) {
      prompt.set_integer(1, static_cast<std::int32_t>(j));
      std::memcpy(out, kLineEnd.data(), kLineEnd.size());
      // Its last blocks reach into the next record's place, or the slack.
      out = prompt.copy_characters(out + kLineEnd.size());
      std::size_t length = 0;
      piece.values[k] = plain_value(line, length);
      line += length;
      if (++j > grid_.columns && k + 1 < piece.count) {
        j = 1;
        prompt.set_integer(0, static_cast<std::int32_t>(++i));
      }
    }
    piece.bytes = static_cast<std::size_t>(out - piece.out.get());
    store_values(piece, at);
  }

  // The run's first few statements on their own, through the gathered
  // output, each told where the input stands for it; `put` counts those
  // whose prompt went there.
  void put_each(const Piece& piece, const InputPositions& positions, std::size_t& put) const {
    RecordTemplate prompt = prompt_;
    const char* line = piece.lines.get();
    for (std::size_t k = 0; k < piece.count; ++k) {
      const std::int64_t at = start_ + piece.first + static_cast<std::int64_t>(k);
      const std::int64_t i = at / grid_.columns + 1;
      const std::int64_t j = at % grid_.columns + 1;
      prompt.set_integer(0, static_cast<std::int32_t>(i));
      prompt.set_integer(1, static_cast<std::int32_t>(j));
      note_input_delivered(
          positions.delivered_after(static_cast<std::size_t>(line - piece.lines.get())));
      line = store(i, j, line);
      write_record(true, prompt.characters());
      ++put;
    }
  }

 private:
  // Stores the value of the plain line at `line` in element (i, j); where
  // the next line starts.
  const char* store(std::int64_t i, std::int64_t j, const char* line) const {
    std::size_t length = 0;
    place(i - 1, j - 1) = plain_value(line, length);
    return line + length;
  }

  // Stores the values of a piece whose first statement is statement `at`
  // of the grid, column by column: a column's elements in the piece's rows
  // lie side by side when the grid is kept column by column, as a matrix is,
  // where row by row every store would reach a line of the cache, and often
  // a page, of its own. A piece shorter than a row has one element a column.
  void store_values(const Piece& piece, std::int64_t at) const {
    const std::int32_t* const values = piece.values.get();
    const auto count = static_cast<std::int64_t>(piece.count);
    const std::int64_t columns = grid_.columns;
    const std::int64_t row = at / columns, column = at % columns;
    for (std::int64_t n = 0; n < std::min(count, columns); ++n) {
      // Statement n is the piece's first in its column; the others follow a
      // row apart.
      const bool next_row = column + n >= columns;
      std::int32_t* element =
          &place(row + (next_row ? 1 : 0), column + n - (next_row ? columns : 0));
      for (std::int64_t k = n; k < count; k += columns, element += grid_.row_stride) {
        *element = values[k];
      }
    }
  }

  // Element (row + 1, column + 1) of the grid.
  std::int32_t& place(std::int64_t row, std::int64_t column) const {
    return grid_.first[row * grid_.row_stride + column * grid_.column_stride];
  }

  const RecordTemplate& prompt_;
  const ElementGrid& grid_;
  std::int64_t start_;
};

// The records of a run of output statements, each laid out by the caller's
// function on a statement that lays out into the piece.
class StatementLayout final : public Job {
 public:
  StatementLayout(const StatementFunction& put, bool line_end_pending)
      : put_(put), line_end_pending_(line_end_pending) {}

  void lay_out(Piece& piece) const override {
    // Every statement leaves a record's line end pending: only the run's
    // first may find none.
    RecordSpace space{piece.out.get(), piece.first > 0 || line_end_pending_};
    for (std::size_t k = 0; k < piece.count; ++k) {
      MemoryStatement out{MemoryRecords(space)};
      put_(piece.first + static_cast<std::int64_t>(k), out,
           {piece.values.get(), piece.value_count});
    }
    piece.bytes = static_cast<std::size_t>(space.next - piece.out.get());
  }

 private:
  const StatementFunction& put_;
  bool line_end_pending_;
};

// Where gathering the records of a run of element statements one at a time
// would have written the gathered output out: each statement a line end and
// a prompt of `prompt` bytes, the buffer holding `fill` bytes before the
// first. A run writes its records in those pieces and leaves the last in the
// buffer, so that every later write out, and the statement a failed one
// raises at, falls where it would have.
class GatheredPhase {
 public:
  GatheredPhase(std::size_t fill, std::size_t prompt) : fill_(fill), prompt_(prompt) {}

  // Goes over the next `count` statements: how many of their bytes come
  // before the last write out among them, if there is one.
  std::optional<std::size_t> advance(std::size_t count) {
    const std::size_t each = kLineEnd.size() + prompt_;
    std::optional<std::size_t> last;
    std::size_t at = 0;
    while (count > 0) {
      const std::size_t fit = (kOutputBufferSize - fill_) / each;
      if (fit >= count) {
        fill_ += count * each;
        break;
      }
      fill_ += fit * each;
      at += fit * each;
      count -= fit;
      // The next statement's line end, or else its prompt, would not fit.
      if (fill_ + kLineEnd.size() > kOutputBufferSize) {
        last = at;
        fill_ = each;
      } else {
        last = at + kLineEnd.size();
        fill_ = prompt_;
      }
      at += each;
      --count;
    }
    return last;
  }

 private:
  std::size_t fill_;
  std::size_t prompt_;
};

// Tells the platform of each line end and record of `bytes`, as gathering
// them would have: a record holds no CR LF.
void note_gathered_pieces(Platform& platform, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = bytes.starts_with(kLineEnd)
                                   ? kLineEnd.size()
                                   : std::min(bytes.find(kLineEnd), bytes.size());
    platform.note_gathered(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
}

// The pieces in flight and the threads that work on them. The calling thread
// hands the pieces on in order (for elements, once it has scanned their
// lines); layout threads lay out any piece handed on; the writer writes the
// pieces in order, each once laid out. A piece's state changes only under
// the lock, and a piece is touched only by the one thread whose state it is
// in (free or scanned: the calling thread; laying out: one layout thread;
// laid out: the writer), so no two threads share bytes unguarded; the
// statements' own storage (an element's place) belongs to one piece alone.
// Every member is done with the run before it returns or raises.
class Workshop {
 public:
  Workshop(const Job& job, Platform& platform, std::vector<Piece>& pieces)
      : job_(job), platform_(platform), pieces_(pieces) {}
  Workshop(const Workshop&) = delete;
  Workshop& operator=(const Workshop&) = delete;
  ~Workshop() { stop(); }

  // For a run of element statements, before start(): their records go out
  // in the pieces that gathering them would have written (`phase`), those
  // beyond the last such piece kept in `carry` (room for a buffer's worth),
  // which begins with `gathered`, and where the input stands for each of
  // them in `marks` (room for one a statement of the carry). A statement's
  // records take `each` bytes; `positions` tells where the input stands.
  void write_as_gathered(GatheredPhase& phase, char* carry, std::string_view gathered,
                         InputMark* marks, std::size_t each, const InputPositions& positions) {
    phase_ = &phase;
    carry_ = carry;
    std::memcpy(carry_, gathered.data(), gathered.size());
    carry_bytes_ = gathered.size();
    marks_ = marks;
    each_ = each;
    positions_ = positions;
  }
  // What is kept beyond the last piece written, where the input stands for
  // it, and whether it begins with what was gathered; read once finish() has
  // returned.
  std::string_view carried() const { return {carry_, carry_bytes_}; }
  std::span<const InputMark> carried_marks() const { return {marks_, mark_count_}; }
  bool carries_gathered() const { return carries_gathered_; }

  // Sets up to `layout_threads` members of `crew` laying out and one more
  // writing; those that cannot start leave their share to the calling thread.
  void start(ThreadCrew& crew, unsigned layout_threads, bool writer) {
    const unsigned wanted = layout_threads + (writer ? 1 : 0);
    const unsigned members = std::min(crew.gather(wanted), wanted);
    if (members == 0) return;
    has_writer_ = writer;
    layout_threads_ = members - (writer ? 1 : 0);
    crew_ = &crew;
    crew.launch(0, members, work_);
  }

  // The slot for the next piece, once it is free; nullptr when the run is to
  // stop (a write failed).
  Piece* next_slot() {
    std::unique_lock<Mutex> lock(mutex_);
    Piece& next = slot(handed_);
    while (next.state != Piece::State::free && !failure_) {
      if (!help(lock)) for_caller_.wait(lock);
    }
    if (failure_) return nullptr;
    return &next;
  }

  // Hands the slot on, its share set.
  void hand_on(Piece& piece) {
    {
      const std::lock_guard<Mutex> lock(mutex_);
      piece.state = Piece::State::scanned;
      ++handed_;
    }
    for_layout_.notify_one();
  }

  // Waits for every piece handed on to be written; the write failure that
  // stopped the run, if one did.
  std::optional<ErrorCode> finish() {
    {
      std::unique_lock<Mutex> lock(mutex_);
      while (written_ < handed_ && !failure_) {
        if (!help(lock)) for_caller_.wait(lock);
      }
    }
    stop();
    return failure_;
  }

  // Of the pieces that the writer wrote: their bytes, and how many of them
  // went out (fewer when a write failed). Read once finish() has returned.
  std::size_t tried_bytes() const { return tried_bytes_; }
  std::size_t taken_bytes() const { return taken_bytes_; }

 private:
  Piece& slot(std::int64_t piece) {
    return pieces_[static_cast<std::size_t>(piece % static_cast<std::int64_t>(pieces_.size()))];
  }

  // A piece handed on that no one lays out yet, marked as being laid out.
  Piece* claim_handed() {
    for (std::int64_t p = written_; p < handed_; ++p) {
      Piece& piece = slot(p);
      if (piece.state == Piece::State::scanned) {
        piece.state = Piece::State::laying_out;
        return &piece;
      }
    }
    return nullptr;
  }

  void lay_out(std::unique_lock<Mutex>& lock, Piece& piece) {
    lock.unlock();
    job_.lay_out(piece);
    lock.lock();
    piece.state = Piece::State::laid_out;
    // Only the next piece to write lets the writer go on.
    if (&piece == &slot(written_)) (has_writer_ ? for_writer_ : for_caller_).notify_one();
  }

  // Writes the next piece if it is laid out; false when it is not.
  bool write_next(std::unique_lock<Mutex>& lock) {
    if (written_ == handed_ || failure_) return false;
    Piece& piece = slot(written_);
    if (piece.state != Piece::State::laid_out) return false;
    lock.unlock();
    const std::string_view bytes(piece.out.get(), piece.bytes);
    if (platform_.watches_gathered()) note_gathered_pieces(platform_, bytes);
    std::size_t taken = 0;
    std::optional<ErrorCode> failed;
    if (phase_ == nullptr) {
      failed = write_records_at_once(bytes, &taken);
    } else if (const std::optional<std::size_t> cut = phase_->advance(piece.count)) {
      failed = write_records_at_once({carry_, carry_bytes_}, &taken);
      if (!failed) {
        std::size_t more = 0;
        failed = write_records_at_once(bytes.substr(0, *cut), &more);
        taken += more;
      }
      carries_gathered_ = false;
      carry_bytes_ = 0;
      mark_count_ = 0;
      mark_carried(piece, *cut);
      carry_bytes_ = bytes.size() - *cut;
      std::memcpy(carry_, bytes.data() + *cut, carry_bytes_);
    } else {
      mark_carried(piece, 0);
      std::memcpy(carry_ + carry_bytes_, bytes.data(), bytes.size());
      carry_bytes_ += bytes.size();
    }
    lock.lock();
    tried_bytes_ += bytes.size();
    taken_bytes_ += taken;
    if (failed) failure_ = failed;
    piece.state = Piece::State::free;
    ++written_;
    for_caller_.notify_one();  // a slot is free, or the last piece is written
    return true;
  }

  // Marks where the input stands for the statements of `piece` whose
  // records, from byte `from` of the piece on, go into the carry after its
  // bytes so far: statement k of the piece, at k * each_ in it, was put once
  // the lines before it were read. Walks back from the piece's last line
  // end, over the lines of the carried statements alone.
  void mark_carried(const Piece& piece, std::size_t from) {
    const std::size_t first = from / each_;
    if (first >= piece.count) return;
    InputMark* const marks = marks_ + mark_count_;
    const char* const lines = piece.lines.get();
    std::size_t line = piece.line_bytes;  // where line k + 1 begins
    for (std::size_t k = piece.count; k-- > first;) {
      do --line;
      while (line > 0 && lines[line - 1] != '\n');
      const std::size_t at = k * each_;
      marks[k - first] = {carry_bytes_ + (at > from ? at - from : 0),
                          positions_.delivered_after(piece.line_start + line)};
    }
    // One mark for each place where the input moved on.
    std::size_t kept = mark_count_;
    for (std::size_t k = 0; k < piece.count - first; ++k) {
      if (kept == 0 || marks_[kept - 1].delivered != marks[k].delivered) marks_[kept++] = marks[k];
    }
    mark_count_ = kept;
  }

  // What the calling thread does instead of waiting: the writer's work when
  // there is no writer, a layout thread's when there is none.
  bool help(std::unique_lock<Mutex>& lock) {
    if (!has_writer_ && write_next(lock)) return true;
    if (layout_threads_ > 0) return false;
    if (Piece* piece = claim_handed()) {
      lay_out(lock, *piece);
      return true;
    }
    return false;
  }

  void lay_out_any() {
    std::unique_lock<Mutex> lock(mutex_);
    while (!stopping_) {
      if (Piece* piece = claim_handed()) {
        lay_out(lock, *piece);
      } else {
        for_layout_.wait(lock);
      }
    }
  }

  void write_in_order() {
    std::unique_lock<Mutex> lock(mutex_);
    while (!stopping_) {
      if (!write_next(lock)) for_writer_.wait(lock);
    }
  }

  void stop() {
    {
      const std::lock_guard<Mutex> lock(mutex_);
      stopping_ = true;
    }
    for_layout_.notify_all();
    for_writer_.notify_all();
    if (crew_ != nullptr) crew_->wait();
    crew_ = nullptr;
  }

  const Job& job_;
  Platform& platform_;
  std::vector<Piece>& pieces_;
  ThreadCrew* crew_ = nullptr;  // while its members work on the run
  // What a member does: the first writes when there is a writer, the others lay out.
  struct Work {
    Workshop& shop;
    void operator()(unsigned member) const noexcept {
      if (shop.has_writer_ && member == 0) {
        shop.write_in_order();
      } else {
        shop.lay_out_any();
      }
    }
  };
  const Work work_{*this};
  bool has_writer_ = false;
  unsigned layout_threads_ = 0;
  Mutex mutex_;
  // Each waits for its own: a piece to lay out, the next piece laid out, a
  // free slot (or, without a writer, the next piece laid out).
  ConditionVariable for_layout_;
  ConditionVariable for_writer_;
  ConditionVariable for_caller_;
  std::int64_t handed_ = 0;   // pieces handed on
  std::int64_t written_ = 0;  // pieces written, in order
  std::size_t tried_bytes_ = 0;
  std::size_t taken_bytes_ = 0;
  GatheredPhase* phase_ = nullptr;  // and the carry: touched by the one that writes
  char* carry_ = nullptr;
  std::size_t carry_bytes_ = 0;
  bool carries_gathered_ = true;
  InputMark* marks_ = nullptr;
  std::size_t mark_count_ = 0;
  std::size_t each_ = 1;
  InputPositions positions_;
  bool stopping_ = false;
  std::optional<ErrorCode> failure_;
};

// Room for up to `count` pieces of `bytes` bytes of records (and `lines`
// input lines each, for elements, or else `values` values), as many as the
// heap gives.
std::vector<Piece> take_pieces(std::size_t count, std::size_t bytes, std::size_t lines,
                               std::size_t values = 0) {
  std::vector<Piece> pieces;
  try {
    pieces.reserve(count);
    while (pieces.size() < count) {
      Piece piece;
      if (lines > 0) {
        piece.lines.reset(new (std::nothrow) char[lines * kLongestLine + kValueReach]);
        if (!piece.lines) break;
        values = lines;
      }
      if (values > 0) {
        piece.values.reset(new (std::nothrow) std::int32_t[values]);
        if (!piece.values) break;
        piece.value_count = values;
      }
      piece.out.reset(new (std::nothrow) char[bytes + RecordSpace::kSlack]);
      if (!piece.out) break;
      pieces.push_back(std::move(piece));
    }
  } catch (const std::bad_alloc&) {
    // As many as there were room for.
  }
  return pieces;
}

// The threads a run of `pieces` pieces can use beside the calling thread:
// layout threads, and whether a writer.
struct Helpers {
  unsigned layout_threads = 0;
  bool writer = false;
};

Helpers helpers_for(std::int64_t pieces) {
  const unsigned cores = usable_cores();
  Helpers helpers;
  helpers.writer = cores > 1 && pieces > 1;
  // A layout thread for every four pieces: a short run gains less from a
  // thread than starting it costs.
  helpers.layout_threads = static_cast<unsigned>(std::min<std::int64_t>(
      {cores > 2 ? cores - 2 : 0, 8, std::max<std::int64_t>(pieces / 4, 1)}));
  return helpers;
}

}  // namespace

bool element_runs_possible() {
  return statement_runs() && gathering_through_reads() && !replaying_failed_writes();
}

std::int64_t take_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                              std::int32_t row, std::int32_t column) {
  if (!element_runs_possible()) return 0;
  RecordReader& reader = console_reader();
  // Only a record of the layer's before the run: its line end is pending.
  if (reader.from_device() || !output_unit().line_end_pending()) return 0;
  // Most lines that are not plain show it at once: they cost no storage.
  const std::string_view rest = reader.rest();
  if (plain_line(rest.data(), rest.data() + rest.size()) == kNotPlain) return 0;

  const std::int64_t start = std::int64_t{row - 1} * grid.columns + (column - 1);
  const std::int64_t left = std::int64_t{grid.rows} * grid.columns - start;
  const auto piece_lines = static_cast<std::size_t>(
      std::clamp<std::int64_t>(left / 16, static_cast<std::int64_t>(scaled(kLeastPieceLines)),
                               static_cast<std::int64_t>(scaled(kPieceLines))));
  const auto most = [&](std::int64_t taken) {
    return static_cast<std::size_t>(
        std::min<std::int64_t>(left - taken, static_cast<std::int64_t>(piece_lines)));
  };
  Piece first;
  first.lines.reset(new (std::nothrow) char[most(0) * kLongestLine + kValueReach]);
  if (!first.lines) return 0;
  Platform& platform = layer_platform();
  LineSource lines(reader);
  first.count = lines.take(first.lines.get(), most(0), first.line_bytes);
  std::int64_t taken = static_cast<std::int64_t>(first.count);
  if (taken == 0) return 0;
  enter_statement(ErrorContext::read);
  const ElementLayout layout(prompt, grid, start);
  const bool short_run = taken == left || lines.ended();
  const auto lines_each = static_cast<std::int64_t>(piece_lines);
  const std::int64_t expected_pieces = short_run ? 1 : (left + lines_each - 1) / lines_each;
  const Helpers helpers = helpers_for(expected_pieces);
  std::vector<Piece> pieces;
  if (!short_run || first.count >= scaled(kThreadedLines)) {
    pieces = take_pieces(static_cast<std::size_t>(
                             std::min<std::int64_t>(expected_pieces, helpers.layout_threads + 3)),
                         piece_lines * layout.record_bytes(), piece_lines);
  }
  // A few statements, or no room for more: through the gathered output,
  // whose failed write raises at a statement, before its line is read.
  const auto put_each = [&] {
    std::size_t put = 0;
    try {
      layout.put_each(first, lines.positions(), put);
    } catch (const RuntimeError&) {
      lines.settle_at(bytes_of_lines(first.lines.get(), put));
      throw;
    }
    lines.settle();
    return taken;
  };
  if (pieces.empty()) return put_each();
  const std::unique_ptr<char[]> carry(new (std::nothrow) char[kOutputBufferSize]);
  // A statement of the carry that begins in it, and one cut before it.
  const std::size_t carried_statements = kOutputBufferSize / layout.record_bytes() + 2;
  const std::unique_ptr<InputMark[]> marks(new (std::nothrow) InputMark[carried_statements]);
  if (!carry || !marks) return put_each();
  // What is gathered goes out with the first records, in the pieces that
  // gathering them would write; a failed write raises where the statements
  // one at a time would: the rules take the run again, on the device as the
  // run left it.
  const GatheredMark mark = gathered_mark();
  GatheredPhase phase(mark.used, layout.record_bytes() - kLineEnd.size());
  std::optional<ErrorCode> failed;
  std::size_t tried = 0, went_out = 0;
  {
    Workshop workshop(layout, platform, pieces);
    workshop.write_as_gathered(phase, carry.get(), take_gathered(), marks.get(),
                               layout.record_bytes(), lines.positions());
    const bool more = pieces.size() > 1;
    workshop.start(step_crew(), more ? helpers.layout_threads : 0, more && helpers.writer);
    Piece& slot = *workshop.next_slot();
    std::memcpy(slot.lines.get(), first.lines.get(), first.line_bytes + kValueReach);
    slot.count = first.count;
    slot.line_bytes = first.line_bytes;
    slot.line_start = 0;
    std::size_t line_bytes = first.line_bytes;
    workshop.hand_on(slot);
    while (taken < left && !lines.ended()) {
      Piece* const piece = workshop.next_slot();
      if (piece == nullptr) break;
      piece->first = taken;
      piece->line_start = line_bytes;
      piece->line_bytes = 0;
      piece->count = lines.take(piece->lines.get(), most(taken), piece->line_bytes);
      if (piece->count == 0) break;
      taken += static_cast<std::int64_t>(piece->count);
      line_bytes += piece->line_bytes;
      workshop.hand_on(*piece);
    }
    failed = workshop.finish();
    tried = workshop.tried_bytes();
    went_out = workshop.taken_bytes();
    if (!failed) {
      put_back_gathered(workshop.carried(), workshop.carried_marks(), workshop.carries_gathered());
    }
  }
  if (failed) {
    lines.settle_at(0);
    replay_failed_writes(mark, went_out, mark.used + tried, *failed);
    return 0;
  }
  lines.settle();
  return taken;
}

bool put_statement_run(std::int64_t count, std::size_t most_bytes, std::size_t scratch_values,
                       const StatementFunction& put) {
  if (!statement_runs() || !output_gathered() || replaying_failed_writes() || count <= 0) {
    return false;
  }
  const auto total = static_cast<double>(count) * static_cast<double>(most_bytes);
  const auto piece_bytes =
      static_cast<std::size_t>(std::clamp(total / 16, static_cast<double>(scaled(kLeastPieceBytes)),
                                          static_cast<double>(scaled(kPieceBytes))));
  const std::size_t per_piece = std::max<std::size_t>(1, piece_bytes / most_bytes);
  // A short run costs more in threads than it saves; a statement larger than
  // a few pieces is laid out as it is put.
  if (total < static_cast<double>(scaled(kThreadedBytes)) || most_bytes > 4 * kPieceBytes) {
    return false;
  }
  const std::int64_t piece_count =
      (count + static_cast<std::int64_t>(per_piece) - 1) / static_cast<std::int64_t>(per_piece);
  const Helpers helpers = helpers_for(piece_count);
  std::vector<Piece> pieces = take_pieces(
      static_cast<std::size_t>(std::min<std::int64_t>(piece_count, helpers.layout_threads + 3)),
      per_piece * most_bytes, 0, scratch_values);
  if (pieces.empty()) return false;
  enter_statement(ErrorContext::write);
  if (const std::optional<ErrorCode> failed = write_records_at_once({})) {
    raise_runtime_error(*failed, ErrorContext::write);
  }
  const StatementLayout layout(put, output_unit().line_end_pending());
  std::optional<ErrorCode> failed;
  {
    Workshop workshop(layout, layer_platform(), pieces);
    const bool more = pieces.size() > 1;
    workshop.start(step_crew(), more ? helpers.layout_threads : 0, more && helpers.writer);
    for (std::int64_t next = 0; next < count;) {
      Piece* const piece = workshop.next_slot();
      if (piece == nullptr) break;
      piece->first = next;
      piece->count =
          static_cast<std::size_t>(std::min<std::int64_t>(count - next, std::int64_t(per_piece)));
      next += static_cast<std::int64_t>(piece->count);
      workshop.hand_on(*piece);
    }
    failed = workshop.finish();
  }
  if (failed) raise_runtime_error(*failed, ErrorContext::write);
  output_unit().record_written();
  return true;
}

}  // namespace matris
