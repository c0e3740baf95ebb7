#include "console/statement_runs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "console/fast_paths.h"
#include "console/integer_text.h"
#include "console/layer_state.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "platform/thread_sync.h"

namespace matris {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kBlock = kRecordBufferSize;
// What is asked of the read-ahead at a time.
constexpr std::size_t kWindow = std::size_t{64} * 1024;
// The elements of one piece: about 1 MiB of prompts.
constexpr std::size_t kPieceLines = 16384;
// A run shorter than this is laid out into the gathered output on this
// thread: starting threads would cost more than it saves.
constexpr std::size_t kThreadedLines = 4096;
// The records of one piece of a run of output statements, about, and the
// least that a run of them must reach to be laid out on threads.
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
constexpr std::size_t kThreadedBytes = std::size_t{512} * 1024;
constexpr std::string_view kLineEnd = "\r\n";

// What plain_line found at the start of the bytes it was shown.
constexpr std::size_t kNotPlain = 0;
constexpr std::size_t kGoesOn = SIZE_MAX;  // no LF among the bytes shown, nothing against it yet

// The length of the line at [at, end), its LF included, when it is one plain
// decimal value: a sign or none, one to ten digits, LF, whose text converts
// without an error (the decimal run of the text's own conversion); kNotPlain
// for any other line, and kGoesOn when the bytes end inside the run of sign
// and digits. Such a line is what the rules take as one value ended by its
// line end; a CR, a NUL, a Ctrl+Z, a blank or any other byte after the
// digits sends the line to the rules.
std::size_t plain_line(const char* at, const char* end, std::int32_t& value) {
  const std::string_view line(at, static_cast<std::size_t>(end - at));
  IntegerText text;
  const std::size_t length = text.add_decimal_run(line);
  if (length == line.size()) return kGoesOn;
  if (line[length] != '\n' || !text.has_digits()) return kNotPlain;
  const Conversion conversion = text.result();
  if (conversion.status != ConversionStatus::ok) return kNotPlain;
  value = conversion.value;
  return length + 1;
}

// The lines of the run, in order: first those left in the input block, then
// those that the platform has read ahead, which come in blocks of 132 bytes
// from the block boundary after it. A line is taken only when reading it
// one statement at a time would read no block that changes its meaning: the
// block that holds its bytes is wholly in view (so that it is no last block
// whose line end is completed) and its third-last byte is no Ctrl+Z.
class LineSource {
 public:
  LineSource(RecordReader& reader, Platform& platform)
      : reader_(reader), platform_(platform), rest_(reader.rest()) {}

  // Up to `most` values of the lines that follow, into `values`; fewer only
  // when the run has ended.
  std::size_t take(std::int32_t* values, std::size_t most);
  bool ended() const { return ended_; }

  // Leaves the input block, and the platform, where reading the lines taken
  // one statement at a time would have left them.
  void settle();

 private:
  bool take_from_block(std::int32_t& value);
  bool take_across(std::int32_t& value, std::string_view head);
  bool see_more();

  RecordReader& reader_;
  Platform& platform_;
  std::string_view rest_;  // what the block held when the run began
  std::size_t rest_at_ = 0;
  bool in_block_ = true;    // the next line starts in rest_
  std::string_view ahead_;  // what the platform shows, from its next byte
  std::size_t usable_ = 0;  // of ahead_: its blocks wholly in view that change nothing
  std::size_t at_ = 0;      // of ahead_: where the next line starts
  bool ended_ = false;
};

// From the block the run began in; false when the line goes on past it,
// or is not plain (and then the run ends).
bool LineSource::take_from_block(std::int32_t& value) {
  const std::string_view line = rest_.substr(rest_at_);
  if (line.empty()) {
    in_block_ = false;
    return false;
  }
  const std::size_t length = plain_line(line.data(), line.data() + line.size(), value);
  if (length == kGoesOn) {
    in_block_ = false;
    if (take_across(value, line)) return true;
    ended_ = true;
    return false;
  }
  if (length == kNotPlain) {
    ended_ = true;
    return false;
  }
  rest_at_ += length;
  return true;
}

// A line that starts with `head`, the end of the block, and goes on into
// the bytes read ahead.
bool LineSource::take_across(std::int32_t& value, std::string_view head) {
  if (!see_more()) return false;
  char joined[32];
  const std::size_t tail = std::min<std::size_t>(usable_, sizeof joined - head.size());
  std::memcpy(joined, head.data(), head.size());
  std::memcpy(joined + head.size(), ahead_.data(), tail);
  const std::size_t length = plain_line(joined, joined + head.size() + tail, value);
  if (length == kNotPlain || length == kGoesOn) return false;
  at_ = length - head.size();
  return true;
}

// Takes from the platform the blocks wholly before the one that holds the
// last line end taken, so that reading that block is still to come, and
// looks again; false when nothing more can be used.
bool LineSource::see_more() {
  const std::size_t delivered = at_ == 0 ? 0 : (at_ - 1) / kBlock * kBlock;
  if (delivered > 0) platform_.take_input_ahead(delivered);
  at_ -= delivered;
  const std::size_t before = usable_ - std::min(usable_, delivered);
  ahead_ = platform_.input_ahead(kWindow);
  usable_ = 0;
  for (std::size_t block = 0; block + kBlock <= ahead_.size(); block += kBlock) {
    if (ahead_[block + kBlock - 3] == kCtrlZ) break;  // reading it would end the input
    usable_ = block + kBlock;
  }
  return usable_ > before;
}

std::size_t LineSource::take(std::int32_t* values, std::size_t most) {
  std::size_t count = 0;
  while (in_block_ && count < most && !ended_) {
    if (!take_from_block(values[count])) break;
    ++count;
  }
  if (ended_) return count;
  if (!in_block_ && ahead_.empty() && at_ == 0 && !see_more()) {
    ended_ = true;
    return count;
  }
  while (count < most) {
    const std::size_t length =
        plain_line(ahead_.data() + at_, ahead_.data() + usable_, values[count]);
    if (length == kNotPlain) {
      ended_ = true;
      break;
    }
    if (length == kGoesOn) {
      if (!see_more()) {
        ended_ = true;
        break;
      }
      continue;
    }
    at_ += length;
    ++count;
  }
  return count;
}

void LineSource::settle() {
  if (at_ == 0) {
    reader_.take(rest_at_);
    return;
  }
  const std::size_t last = at_ - 1;  // the last line end taken
  platform_.take_input_ahead(last / kBlock * kBlock);
  reader_.read_block_and_take(last % kBlock + 1);
}

// A piece of a run: its values (for elements), then its records laid out.
struct Piece {
  enum class State { free, scanned, laying_out, laid_out };
  std::unique_ptr<std::int32_t[]> values;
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

  // Stores the piece's values and lays out its prompts, each after its line end.
  void lay_out(Piece& piece) const override {
    RecordTemplate prompt = prompt_;
    const std::int64_t at = start_ + piece.first;
    std::int64_t i = at / grid_.columns + 1;
    std::int64_t j = at % grid_.columns + 1;
    prompt.set_integer(0, static_cast<std::int32_t>(i));
    const std::size_t length = prompt.characters().size();
    char* out = piece.out.get();
    for (std::size_t k = 0; k < piece.count; ++k) {
      prompt.set_integer(1, static_cast<std::int32_t>(j));
      std::memcpy(out, kLineEnd.data(), kLineEnd.size());
      std::memcpy(out + kLineEnd.size(), prompt.characters().data(), length);
      out += kLineEnd.size() + length;
      grid_.first[(i - 1) * grid_.row_stride + (j - 1) * grid_.column_stride] = piece.values[k];
      if (++j > grid_.columns && k + 1 < piece.count) {
        j = 1;
        prompt.set_integer(0, static_cast<std::int32_t>(++i));
      }
    }
    piece.bytes = static_cast<std::size_t>(out - piece.out.get());
  }

  // The run's first few statements on their own, through the gathered output.
  void put_each(const Piece& piece) const {
    RecordTemplate prompt = prompt_;
    for (std::size_t k = 0; k < piece.count; ++k) {
      const std::int64_t at = start_ + piece.first + static_cast<std::int64_t>(k);
      const std::int64_t i = at / grid_.columns + 1;
      const std::int64_t j = at % grid_.columns + 1;
      prompt.set_integer(0, static_cast<std::int32_t>(i));
      prompt.set_integer(1, static_cast<std::int32_t>(j));
      grid_.first[(i - 1) * grid_.row_stride + (j - 1) * grid_.column_stride] = piece.values[k];
      write_record(true, prompt.characters());
    }
  }

 private:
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
      OutputStatement out(space);
      put_(piece.first + static_cast<std::int64_t>(k), out);
    }
    piece.bytes = static_cast<std::size_t>(space.next - piece.out.get());
  }

 private:
  const StatementFunction& put_;
  bool line_end_pending_;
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
// Every thread is joined before the run returns or raises.
class Workshop {
 public:
  Workshop(const Job& job, Platform& platform, std::vector<Piece>& pieces)
      : job_(job), platform_(platform), pieces_(pieces) {}
  Workshop(const Workshop&) = delete;
  Workshop& operator=(const Workshop&) = delete;
  ~Workshop() { stop(); }

  // Starts up to `layout_threads` layout threads and a writer; those that
  // cannot start leave their share to the calling thread.
  void start(unsigned layout_threads, bool writer) {
    try {
      threads_.reserve(layout_threads + 1);
      if (writer) {
        threads_.emplace_back([this] { write_in_order(); });
        has_writer_ = true;
      }
      for (unsigned k = 0; k < layout_threads; ++k)
        threads_.emplace_back([this] { lay_out_any(); });
    } catch (const std::exception&) {
      // No more threads, or no room to keep one: the calling thread does the rest.
    }
  }

  // The slot for the next piece, once it is free; nullptr when the run is to
  // stop (a write failed).
  Piece* next_slot() {
    std::unique_lock<Mutex> lock(mutex_);
    Piece& next = slot(handed_);
    while (next.state != Piece::State::free && !failure_) {
      if (!help(lock)) changed_.wait(lock);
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
    changed_.notify_all();
  }

  // Waits for every piece handed on to be written; the write failure that
  // stopped the run, if one did.
  std::optional<ErrorCode> finish() {
    {
      std::unique_lock<Mutex> lock(mutex_);
      while (written_ < handed_ && !failure_) {
        if (!help(lock)) changed_.wait(lock);
      }
    }
    stop();
    return failure_;
  }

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
    changed_.notify_all();
  }

  // Writes the next piece if it is laid out; false when it is not.
  bool write_next(std::unique_lock<Mutex>& lock) {
    if (written_ == handed_ || failure_) return false;
    Piece& piece = slot(written_);
    if (piece.state != Piece::State::laid_out) return false;
    lock.unlock();
    const std::string_view bytes(piece.out.get(), piece.bytes);
    if (platform_.watches_gathered()) note_gathered_pieces(platform_, bytes);
    const std::optional<ErrorCode> failed = write_records_at_once(bytes);
    lock.lock();
    if (failed) failure_ = failed;
    piece.state = Piece::State::free;
    ++written_;
    changed_.notify_all();
    return true;
  }

  // What the calling thread does instead of waiting: the writer's work when
  // there is no writer, else a layout thread's.
  bool help(std::unique_lock<Mutex>& lock) {
    if (!has_writer_ && write_next(lock)) return true;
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
        changed_.wait(lock);
      }
    }
  }

  void write_in_order() {
    std::unique_lock<Mutex> lock(mutex_);
    while (!stopping_) {
      if (!write_next(lock)) changed_.wait(lock);
    }
  }

  void stop() {
    {
      const std::lock_guard<Mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  const Job& job_;
  Platform& platform_;
  std::vector<Piece>& pieces_;
  std::vector<std::thread> threads_;
  bool has_writer_ = false;
  Mutex mutex_;
  ConditionVariable changed_;
  std::int64_t handed_ = 0;   // pieces handed on
  std::int64_t written_ = 0;  // pieces written, in order
  bool stopping_ = false;
  std::optional<ErrorCode> failure_;
};

// Room for up to `count` pieces of `bytes` bytes of records (and `lines`
// values each, for elements), as many as the heap gives.
std::vector<Piece> take_pieces(std::size_t count, std::size_t bytes, std::size_t lines) {
  std::vector<Piece> pieces;
  try {
    pieces.reserve(count);
    while (pieces.size() < count) {
      Piece piece;
      if (lines > 0) {
        piece.values.reset(new (std::nothrow) std::int32_t[lines]);
        if (!piece.values) break;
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
struct Crew {
  unsigned layout_threads = 0;
  bool writer = false;
};

Crew crew_for(std::int64_t pieces) {
  const unsigned cores = usable_cores();
  Crew crew;
  crew.writer = cores > 1 && pieces > 1;
  const std::int64_t helpers = std::min<std::int64_t>({cores > 2 ? cores - 2 : 0, 8, pieces - 1});
  crew.layout_threads = static_cast<unsigned>(std::max<std::int64_t>(helpers, 0));
  return crew;
}

}  // namespace

std::int64_t take_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                              std::int32_t row, std::int32_t column) {
  if (!fast_paths() || !gathering_through_reads()) return 0;
  RecordReader& reader = console_reader();
  // Only a record of the layer's before the run: its line end is pending.
  if (reader.from_device() || !output_unit().line_end_pending()) return 0;
  // Most lines that are not plain show it at once: they cost no storage.
  std::int32_t probe = 0;
  const std::string_view rest = reader.rest();
  if (plain_line(rest.data(), rest.data() + rest.size(), probe) == kNotPlain) return 0;

  const std::int64_t start = std::int64_t{row - 1} * grid.columns + (column - 1);
  const std::int64_t left = std::int64_t{grid.rows} * grid.columns - start;
  const auto most = [&](std::int64_t taken) {
    return static_cast<std::size_t>(std::min<std::int64_t>(left - taken, kPieceLines));
  };
  Piece first;
  first.values.reset(new (std::nothrow) std::int32_t[most(0)]);
  if (!first.values) return 0;
  Platform& platform = layer_platform();
  LineSource lines(reader, platform);
  first.count = lines.take(first.values.get(), most(0));
  std::int64_t taken = static_cast<std::int64_t>(first.count);
  if (taken == 0) return 0;
  enter_statement(ErrorContext::read);
  const ElementLayout layout(prompt, grid, start);
  const bool short_run = taken == left || lines.ended();
  constexpr auto kLines = static_cast<std::int64_t>(kPieceLines);
  const std::int64_t expected_pieces = short_run ? 1 : (left + kLines - 1) / kLines;
  const Crew crew = crew_for(expected_pieces);
  std::vector<Piece> pieces;
  if (!short_run || first.count >= kThreadedLines) {
    pieces = take_pieces(
        static_cast<std::size_t>(std::min<std::int64_t>(expected_pieces, crew.layout_threads + 3)),
        kPieceLines * layout.record_bytes(), kPieceLines);
  }
  if (pieces.empty()) {
    // A few statements, or no room for more: through the gathered output.
    layout.put_each(first);
    lines.settle();
    return taken;
  }
  // Before any thread starts: a failure to write what is gathered raises here.
  if (const std::optional<ErrorCode> failed = write_records_at_once({})) {
    raise_runtime_error(*failed, ErrorContext::write);
  }
  std::optional<ErrorCode> failed;
  {
    Workshop workshop(layout, platform, pieces);
    const bool more = pieces.size() > 1;
    workshop.start(more ? crew.layout_threads : 0, more && crew.writer);
    Piece& slot = *workshop.next_slot();
    std::copy_n(first.values.get(), first.count, slot.values.get());
    slot.count = first.count;
    workshop.hand_on(slot);
    while (taken < left && !lines.ended()) {
      Piece* const piece = workshop.next_slot();
      if (piece == nullptr) break;
      piece->first = taken;
      piece->count = lines.take(piece->values.get(), most(taken));
      if (piece->count == 0) break;
      taken += static_cast<std::int64_t>(piece->count);
      workshop.hand_on(*piece);
    }
    failed = workshop.finish();
  }
  if (failed) raise_runtime_error(*failed, ErrorContext::write);
  lines.settle();
  return taken;
}

bool put_statement_run(std::int64_t count, std::size_t most_bytes, const StatementFunction& put) {
  if (!fast_paths() || !output_gathered() || count <= 0) return false;
  const std::size_t per_piece = std::max<std::size_t>(1, kPieceBytes / most_bytes);
  const auto total = static_cast<double>(count) * static_cast<double>(most_bytes);
  // A short run costs more in threads than it saves; a statement larger than
  // a few pieces is laid out as it is put.
  if (total < static_cast<double>(kThreadedBytes) || most_bytes > 4 * kPieceBytes) return false;
  const std::int64_t piece_count =
      (count + static_cast<std::int64_t>(per_piece) - 1) / static_cast<std::int64_t>(per_piece);
  const Crew crew = crew_for(piece_count);
  std::vector<Piece> pieces = take_pieces(
      static_cast<std::size_t>(std::min<std::int64_t>(piece_count, crew.layout_threads + 3)),
      per_piece * most_bytes, 0);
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
    workshop.start(more ? crew.layout_threads : 0, more && crew.writer);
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
