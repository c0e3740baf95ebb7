#include "console/standard_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "console/fast_paths.h"
#include "console/layer_state.h"

namespace matris {
namespace {

struct FreeSpace {
  void operator()(char* space) const { std::free(space); }
};

// The marks of what is gathered, in the order of their bytes: the first
// for the start of the buffer, and one more for each place where standard
// input moved on (a read between two records). The first is kept apart, so
// that start-up takes nothing from the heap for them; when a later one
// cannot be had, none are kept, and a failed write gives no input back.
class InputMarks {
 public:
  void restart(std::uint64_t delivered) {
    later_.clear();
    lost_ = false;
    first_ = delivered;
    delivered_ = delivered;
  }
  // The input moved on to `delivered` when `used` bytes were gathered.
  void moved(std::size_t used, std::uint64_t delivered) {
    if (delivered == delivered_) return;
    delivered_ = delivered;
    if (used == 0) {
      first_ = delivered;
    } else if (!later_.empty() && later_.back().at == used) {
      later_.back().delivered = delivered;
    } else {
      try {
        later_.push_back({used, delivered});
      } catch (const std::bad_alloc&) {
        lost_ = true;
      }
    }
  }
  // Where the input stood when the byte at `at` was gathered.
  std::optional<std::uint64_t> at(std::size_t at) const {
    if (lost_) return std::nullopt;
    const auto after = std::upper_bound(
        later_.begin(), later_.end(), at,
        [](std::size_t offset, const InputMark& mark) { return offset < mark.at; });
    return after == later_.begin() ? first_ : std::prev(after)->delivered;
  }
  std::uint64_t delivered() const { return delivered_; }

 private:
  std::uint64_t first_ = 0;
  std::vector<InputMark> later_;
  std::uint64_t delivered_ = 0;
  bool lost_ = false;
};

struct Gathered {
  Platform* platform = nullptr;
  bool gathering = false;
  bool flush_before_reads = false;         // standard input is not a regular file
  std::unique_ptr<char, FreeSpace> space;  // kOutputBufferSize bytes while gathering
  std::size_t used = 0;
  std::size_t record_end = 0;  // bytes up to the end of the last record's characters
  std::size_t reserved = 0;    // the room that reserve_record gave last
  InputMarks input;            // where standard input stood for what is gathered
  // Where it stood for the first record that a write out cut, which the run
  // ends at: the input is given back to it before the error is reported.
  std::optional<std::uint64_t> input_at_failure;
  // After a step's write failed: the device as it was left, which the
  // writes from then on meet in its place (replay_failed_writes).
  struct Replay {
    bool active = false;
    std::size_t at = 0;     // where the next write out would start
    std::size_t taken = 0;  // the device took everything before this, nothing after
    std::size_t noted = 0;  // the platform was told of the bytes before this
    ErrorCode error = ErrorCode::disk_full;
  } replay;
};

constinit Gathered gathered_state;

Gathered& gathered() { return gathered_state; }

// What a record write that took fewer bytes than asked raises, if anything.
std::optional<ErrorCode> record_write_error(IoFailure failure) {
  switch (failure) {
    case IoFailure::access_denied:
      return ErrorCode::access_denied;
    case IoFailure::disk_full:
      return ErrorCode::disk_full;
    default:
      return std::nullopt;
  }
}

void raise_write_error(std::optional<ErrorCode> code) {
  if (code) raise_runtime_error(*code, ErrorContext::write);
}

// What a write out of line ends and records did: every byte before `cut`
// went out (bar pieces lost to failures that are ignored), and the record at
// `cut` raises `error`, if one does.
struct WriteOut {
  std::size_t cut = 0;
  std::optional<ErrorCode> error;
};

// The piece of line ends and records that holds the byte at `at` ends where
// this returns: a record holds no CR LF, and a line end is one.
std::size_t end_of_piece(std::string_view bytes, std::size_t at) {
  if (bytes[at] == '\n' && at > 0 && bytes[at - 1] == '\r') return at + 1;
  if (bytes.substr(at).starts_with(kLineEnd)) return at + kLineEnd.size();
  return std::min(bytes.find(kLineEnd, at), bytes.size());
}

// Writes line ends and records as their own writes would have gone out. One
// write takes them all; when it fails in a way that is ignored, only the
// piece it cut is lost, as the failed write of that piece alone would have
// lost it, and the pieces after it go out each with a write of its own, so
// that a failure among them costs no more than its own piece either. A cut
// that raises ends it.
WriteOut write_out(Platform& platform, std::string_view bytes) {
  const IoResult result = platform.write(Stream::output, bytes);
  if (result.bytes == bytes.size()) return {bytes.size(), std::nullopt};
  if (const std::optional<ErrorCode> error = record_write_error(result.failure)) {
    return {result.bytes, error};
  }
  for (std::size_t at = end_of_piece(bytes, result.bytes); at < bytes.size();) {
    const std::size_t end = end_of_piece(bytes, at);
    const std::string_view piece = bytes.substr(at, end - at);
    const IoResult put = platform.write(Stream::output, piece);
    if (put.bytes < piece.size() && piece != kLineEnd) {
      if (const std::optional<ErrorCode> error = record_write_error(put.failure)) {
        return {at + put.bytes, error};
      }
    }
    at = end;
  }
  return {bytes.size(), std::nullopt};
}

// Writes out what is gathered and empties the buffer, whatever the result.
// When the write stops short of the end of a record's characters, returns the
// error that write_record raises for the failure; nothing otherwise, so that
// a failure that cuts only line ends or the pause's message is ignored, as
// their own writes ignore it.
std::optional<ErrorCode> flush(std::size_t* taken = nullptr) {
  Gathered& out = gathered();
  if (out.used == 0) return std::nullopt;
  WriteOut done;
  if (Gathered::Replay& replay = out.replay; replay.active) {
    done.cut = replay.taken > replay.at ? std::min(replay.taken - replay.at, out.used) : 0;
    if (done.cut < out.used) done.error = replay.error;
    replay.at += out.used;
  } else {
    done = write_out(*out.platform, std::string_view(out.space.get(), out.used));
  }
  if (taken != nullptr) *taken = done.cut;
  const bool record_cut = done.cut < out.record_end;
  if (record_cut && done.error && !out.input_at_failure) {
    out.input_at_failure = out.input.at(done.cut);
  }
  out.used = 0;
  out.record_end = 0;
  out.input.restart(out.input.delivered());
  if (!record_cut) return std::nullopt;
  return done.error;
}

// Tells the platform of bytes about to be gathered, unless a step that
// failed told it of them before the writes were replayed.
void note(std::string_view bytes) {
  Gathered& out = gathered();
  if (out.replay.active && out.replay.at + out.used + bytes.size() <= out.replay.noted) return;
  out.platform->note_gathered(bytes);
}

// The layer's writes are short (a record is at most 79 characters), so the
// buffer is written out only when the next bytes would not fit: each write
// but the last is nearly full.
void gather(std::string_view bytes) {
  Gathered& out = gathered();
  note(bytes);
  if (out.used + bytes.size() > kOutputBufferSize) raise_write_error(flush());
  if (bytes.size() > kOutputBufferSize) {
    // A pause message longer than the buffer, whose result is ignored.
    if (out.replay.active) {
      out.replay.at += bytes.size();
    } else {
      out.platform->write(Stream::output, bytes);
    }
    return;
  }
  std::memcpy(out.space.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
}

bool is_due(OutputDue moment) {
  return moment != OutputDue::before_read || gathered().flush_before_reads;
}

// The one place where the steps' threads are dismissed and what is due is
// written out; the error that a cut record raises, not raised yet.
std::optional<ErrorCode> make_ready(OutputDue moment) {
  const Gathered& out = gathered();
  // A read of a regular file never waits: the threads are kept for the
  // next step while the statements read one.
  if (moment != OutputDue::before_read || !out.gathering || out.flush_before_reads) {
    step_crew().dismiss();
  }
  if (!out.gathering || !is_due(moment)) return std::nullopt;
  return flush();
}

}  // namespace

bool init_standard_output(Platform& platform) {
  Gathered& out = gathered();
  out = Gathered{};
  out.platform = &platform;
  // Gathering is a fast path: without it every piece is written at once,
  // as at a terminal.
  if (!fast_paths() || platform.is_terminal(Stream::output)) return true;
  const bool flush_before_reads = !platform.is_regular_file(Stream::input);
  // Not with new, not even its non-throwing form, which throws inside: with
  // memory this short the runtime may have had no room for its exception space.
  out.space.reset(platform.take_block(kOutputBufferSize));
  if (!out.space) return false;
  out.gathering = true;
  out.flush_before_reads = flush_before_reads;
  out.input.restart(platform.input_delivered());
  return true;
}

IoResult write_raw(Stream to, std::string_view bytes) {
  Gathered& out = gathered();
  if (bytes.empty()) return {};
  if (to != Stream::output || !out.gathering) return out.platform->write(to, bytes);
  gather(bytes);
  return {bytes.size(), IoFailure::none};
}

void write_record(bool line_end, std::string_view record) {
  if (line_end) write_raw(Stream::output, kLineEnd);
  if (record.empty()) return;  // a record of its control blank alone writes nothing
  Gathered& out = gathered();
  if (out.gathering) {
    gather(record);
    out.record_end = out.used;
    return;
  }
  const IoResult result = out.platform->write(Stream::output, record);
  if (result.bytes < record.size()) raise_write_error(record_write_error(result.failure));
}

char* reserve_record(std::size_t bytes) {
  Gathered& out = gathered();
  if (!out.gathering || out.used + bytes > kOutputBufferSize) return nullptr;
  out.reserved = bytes;
  return out.space.get() + out.used;
}

void commit_record(bool line_end, std::size_t length) {
  Gathered& out = gathered();
  if ((line_end ? kLineEnd.size() : 0) + length > out.reserved) {
    throw std::logic_error("a record laid out past the room reserved for it");
  }
  out.reserved = 0;
  if (line_end) {
    note(std::string_view(out.space.get() + out.used, kLineEnd.size()));
    out.used += kLineEnd.size();
  }
  if (length == 0) return;  // as write_record, which writes nothing for it
  note(std::string_view(out.space.get() + out.used, length));
  out.used += length;
  out.record_end = out.used;
}

bool output_gathered() { return gathered().gathering; }

bool gathering_through_reads() {
  const Gathered& out = gathered();
  return out.gathering && !out.flush_before_reads;
}

std::optional<ErrorCode> write_records_at_once(std::string_view records, std::size_t* taken) {
  std::size_t flushed = 0;
  if (taken != nullptr) *taken = 0;
  const std::optional<ErrorCode> failed = flush(&flushed);
  if (taken != nullptr) *taken = flushed;
  if (failed) return failed;
  if (records.empty()) return std::nullopt;
  const WriteOut done = write_out(*gathered().platform, records);
  if (taken != nullptr) *taken += done.cut;
  return done.error;
}

GatheredMark gathered_mark() {
  const Gathered& out = gathered();
  return {out.used, out.record_end};
}

std::string_view take_gathered() {
  Gathered& out = gathered();
  const std::string_view bytes(out.space.get(), out.used);
  out.used = 0;
  out.record_end = 0;
  return bytes;
}

void put_back_gathered(std::string_view bytes, std::span<const InputMark> marks,
                       bool begins_with_taken) {
  Gathered& out = gathered();
  if (bytes.size() > kOutputBufferSize) throw std::logic_error("more put back than a buffer holds");
  if (!begins_with_taken && !marks.empty()) out.input.restart(marks.front().delivered);
  for (const InputMark& mark : marks) out.input.moved(mark.at, mark.delivered);
  std::memmove(out.space.get(), bytes.data(), bytes.size());
  out.used = bytes.size();
  out.record_end = bytes.size();
}

void replay_failed_writes(GatheredMark mark, std::size_t taken, std::size_t noted,
                          ErrorCode error) {
  Gathered& out = gathered();
  out.used = mark.used;
  out.record_end = mark.record_end;
  out.replay = {true, 0, taken, noted, error};
}

bool replaying_failed_writes() { return gathered().replay.active; }

void ready_for(OutputDue moment) {
  const std::optional<ErrorCode> failed = make_ready(moment);
  if (moment != OutputDue::close_down) raise_write_error(failed);
}

void note_input_delivered(std::uint64_t delivered) {
  Gathered& out = gathered();
  if (out.gathering) out.input.moved(out.used, delivered);
}

RuntimeError ready_for_error_report(const RuntimeError& error) {
  const std::optional<ErrorCode> failed = make_ready(OutputDue::end_of_run);
  // The run ends at the first record that did not go out, where the
  // statements one at a time would have stopped reading: whoever reads the
  // file next reads on from there.
  Gathered& out = gathered();
  if (out.input_at_failure) {
    const std::uint64_t delivered = out.platform->input_delivered();
    for (std::uint64_t back = delivered - std::min(delivered, *out.input_at_failure); back > 0;) {
      const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(back, 1U << 30));
      out.platform->give_back_input_ahead(part);
      back -= part;
    }
  }
  if (failed) return RuntimeError{*failed, ErrorContext::write, kConsoleUnitName};
  return error;
}

Platform& layer_platform() { return *gathered().platform; }

}  // namespace matris
