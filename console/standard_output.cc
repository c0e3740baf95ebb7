#include "console/standard_output.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "console/fast_paths.h"

namespace matris {
namespace {

struct FreeSpace {
  void operator()(char* space) const { std::free(space); }
};

struct Gathered {
  Platform* platform = nullptr;
  bool gathering = false;
  bool flush_before_reads = false;         // standard input is not a regular file
  std::unique_ptr<char, FreeSpace> space;  // kOutputBufferSize bytes while gathering
  std::size_t used = 0;
  std::size_t record_end = 0;  // bytes up to the end of the last record's characters
  std::size_t reserved = 0;    // the room that reserve_record gave last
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

// Writes out what is gathered and empties the buffer, whatever the result.
// When the write stops short of the end of a record's characters, returns the
// error that write_record raises for the failure; nothing otherwise, so that
// a failure that cuts only line ends or the pause's message is ignored, as
// their own writes ignore it.
std::optional<ErrorCode> flush(std::size_t* taken = nullptr) {
  Gathered& out = gathered();
  if (out.used == 0) return std::nullopt;
  std::size_t bytes = 0;
  std::optional<ErrorCode> cut;
  if (Gathered::Replay& replay = out.replay; replay.active) {
    bytes = replay.taken > replay.at ? std::min(replay.taken - replay.at, out.used) : 0;
    replay.at += out.used;
    cut = replay.error;
  } else {
    const IoResult result =
        out.platform->write(Stream::output, std::string_view(out.space.get(), out.used));
    bytes = result.bytes;
    cut = record_write_error(result.failure);
  }
  if (taken != nullptr) *taken = bytes;
  const bool record_cut = bytes < out.record_end;
  out.used = 0;
  out.record_end = 0;
  if (!record_cut) return std::nullopt;
  return cut;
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
  const IoResult result = gathered().platform->write(Stream::output, records);
  if (taken != nullptr) *taken += result.bytes;
  if (result.bytes == records.size()) return std::nullopt;
  return record_write_error(result.failure);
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

void put_back_gathered(std::string_view bytes) {
  Gathered& out = gathered();
  if (bytes.size() > kOutputBufferSize) throw std::logic_error("more put back than a buffer holds");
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

void flush_if_due(OutputDue moment) {
  if (!gathered().gathering || !is_due(moment)) return;
  const std::optional<ErrorCode> failed = flush();
  if (moment != OutputDue::close_down) raise_write_error(failed);
}

RuntimeError flush_before_error_report(const RuntimeError& error) {
  if (!gathered().gathering) return error;
  if (const std::optional<ErrorCode> failed = flush()) {
    return RuntimeError{*failed, ErrorContext::write, kConsoleUnitName};
  }
  return error;
}

Platform& layer_platform() { return *gathered().platform; }

}  // namespace matris
