#include "console/gathered_output.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace matris {
namespace {

// The piece of line ends and records that holds the byte at `at` ends where
// this returns: a record holds no CR LF, and a line end is one.
std::size_t end_of_piece(std::string_view bytes, std::size_t at) {
  if (bytes[at] == '\n' && at > 0 && bytes[at - 1] == '\r') return at + 1;
  if (bytes.substr(at).starts_with(kLineEnd)) return at + kLineEnd.size();
  return std::min(bytes.find(kLineEnd, at), bytes.size());
}

}  // namespace

std::optional<std::size_t> last_write_out(std::size_t& used, std::size_t count,
                                          std::size_t record) {
  const std::size_t each = kLineEnd.size() + record;
  std::optional<std::size_t> last;
  std::size_t at = 0;
  while (count > 0) {
    // The statements that fit whole go in at once; the next goes in as
    // gather takes it, its line end and then its record.
    const std::size_t fit = std::min(count, (kOutputBufferSize - used) / each);
    used += fit * each;
    at += fit * each;
    count -= fit;
    if (count == 0) break;
    for (const std::size_t piece : {kLineEnd.size(), record}) {
      if (goes_out_before(used, piece)) {
        last = at;
        used = 0;
      }
      used += piece;
      at += piece;
    }
    --count;
  }
  return last;
}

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

void InputMarks::restart(std::uint64_t delivered) {
  later_.clear();
  lost_ = false;
  first_ = delivered;
  delivered_ = delivered;
}

void InputMarks::moved(std::size_t used, std::uint64_t delivered) {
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

std::optional<std::uint64_t> InputMarks::at(std::size_t at) const {
  if (lost_) return std::nullopt;
  const auto after =
      std::upper_bound(later_.begin(), later_.end(), at,
                       [](std::size_t offset, const InputMark& mark) { return offset < mark.at; });
  return after == later_.begin() ? first_ : std::prev(after)->delivered;
}

WriteOut FailedDevice::write(std::size_t bytes) {
  WriteOut done;
  done.cut = taken > at ? std::min(taken - at, bytes) : 0;
  if (done.cut < bytes) {
    done.error = error;
    met = true;
  }
  at += bytes;
  return done;
}

std::optional<ErrorCode> flush(std::size_t* taken) {
  Gathered& out = gathered();
  if (out.used == 0) return std::nullopt;
  FailedDevice* const failed = failed_device();
  const WriteOut done = failed != nullptr
                            ? failed->write(out.used)
                            : write_out(*out.platform, std::string_view(out.space.get(), out.used));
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

}  // namespace matris
