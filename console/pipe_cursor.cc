#include "console/pipe_cursor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace matris {
namespace {

// The room for what is looked at and not taken yet: as much as a large pipe
// holds, twice, so that what is left moves to the front seldom.
constexpr std::size_t kRoom = std::size_t{2} * 1024 * 1024;

}  // namespace

PipeCursor::PipeCursor(RecordReader& reader, std::size_t wanted)
    : reader_(reader),
      platform_(*reader.platform_),
      room_size_(std::clamp(reader.rest().size() + std::min(wanted, kRoom) + 2 * kBlockSize,
                            4 * kBlockSize, kRoom)),
      room_(new (std::nothrow) char[room_size_]) {
  const std::string_view rest = reader.rest();
  rest_ = rest.size();
  if (room_) std::memcpy(room_.get(), rest.data(), rest.size());
  taken_ = looked_ = usable_ = rest_;
  runs_.push_back({rest_});
}

bool PipeCursor::look_further() {
  if (stopped_ || !ready()) return false;
  // What is not taken yet moves to the front once the room is half used.
  if (taken_ - base_ > room_size_ / 2) {
    std::memmove(room_.get(), room_.get() + (taken_ - base_), looked_ - taken_);
    base_ = taken_;
  }
  // Only what is new is copied: the pipe holds what was looked at before.
  const std::size_t from = looked_ - base_;
  const std::size_t seen =
      platform_.peek_input(looked_ - taken_, {room_.get() + from, room_size_ - from});
  if (seen == 0) return false;
  looked_ += seen;
  std::size_t next = usable_;
  const auto block = [this](std::size_t start, std::size_t end) {
    return std::string_view(room_.get() + (start - base_), end - start);
  };
  for (; next + kBlockSize <= looked_; next += kBlockSize) {
    if (block_ends_input(block(next, next + kBlockSize))) {
      stopped_ = true;
      break;
    }
  }
  // A last part that ends in LF is what a read finds when no more is there.
  if (!stopped_ && next < looked_ && room_[looked_ - 1 - base_] == '\n') {
    if (block_ends_input(block(next, looked_))) {
      stopped_ = true;
    } else {
      runs_.back().end = looked_;
      runs_.push_back({looked_});
      next = looked_;
    }
  }
  const bool further = next > usable_;
  usable_ = next;
  return further;
}

const PipeCursor::Run& PipeCursor::run_of(std::size_t at) const {
  // The runs of the last blocks are few: the last one almost always.
  auto run = runs_.end();
  do --run;
  while (run->start > at);
  return *run;
}

std::optional<std::size_t> PipeCursor::block_of(std::size_t at) const {
  if (at < rest_) return std::nullopt;
  const Run& run = run_of(at);
  return run.start + (at - run.start) / kBlockSize * kBlockSize;
}

void PipeCursor::take_from_pipe(std::size_t count) {
  // The room holds them as looked at: they need not be copied again. Only
  // another reader of the pipe could leave fewer of them there.
  platform_.drop_input(count);
  taken_ += count;
  // The runs wholly taken are done with.
  const auto first =
      std::find_if(runs_.begin(), runs_.end(), [this](const Run& run) { return run.end > taken_; });
  runs_.erase(runs_.begin(), first);
}

void PipeCursor::take_before(std::size_t end) {
  const std::optional<std::size_t> last = end == 0 ? std::nullopt : block_of(end - 1);
  if (last && *last > taken_) take_from_pipe(*last - taken_);
}

void PipeCursor::settle_at(std::size_t end) {
  const std::optional<std::size_t> last = end == 0 ? std::nullopt : block_of(end - 1);
  if (!last) {
    reader_.take(end);
    return;
  }
  take_before(end);
  const std::size_t length = std::min(kBlockSize, run_of(*last).end - *last);
  reader_.read_looked_block_and_take(length, end - *last);
  taken_ += length;
}

}  // namespace matris
