#include "platform/read_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace matris {

void ReadAhead::start() {
  // From malloc, which fails without a throw: this runs before the console
  // layer exists, when a runtime short of memory may have no room left to
  // throw in. Reading ahead only saves reads, so without its space the file
  // is read block by block.
  if (!active()) space_.reset(static_cast<char*>(std::malloc(kReadAheadSize)));
}

IoResult ReadAhead::read(std::span<char> into) {
  std::size_t count = 0;
  while (count < into.size()) {
    if (next_ == end_) {
      const IoResult got = read_(std::span<char>(space_.get(), kReadAheadSize));
      if (got.bytes == 0) {
        // A failure after some bytes shows on the next read.
        if (count == 0 && got.failure != IoFailure::none) return {0, got.failure};
        break;
      }
      next_ = 0;
      end_ = got.bytes;
    }
    const std::size_t part = std::min(into.size() - count, end_ - next_);
    std::memcpy(into.data() + count, space_.get() + next_, part);
    next_ += part;
    count += part;
  }
  if (count == 0) return {0, IoFailure::end_of_input};
  delivered_ += count;
  return {count, IoFailure::none};
}

std::string_view ReadAhead::ahead(std::size_t wanted) {
  if (!active()) return {};
  if (end_ - next_ < std::min(wanted, kReadAheadSize)) {
    // What is left moves to the front, and the file fills the space behind it.
    std::memmove(space_.get(), space_.get() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    while (end_ < kReadAheadSize) {
      // A failure shows at the next read, which meets it again.
      const IoResult got = read_(std::span<char>(space_.get() + end_, kReadAheadSize - end_));
      if (got.bytes == 0) break;
      end_ += got.bytes;
    }
  }
  return {space_.get() + next_, end_ - next_};
}

void ReadAhead::untake(std::size_t count) {
  delivered_ -= count;
  if (count <= next_) {
    next_ -= count;
    return;
  }
  // The space holds the bytes before the file's position: what it has not
  // delivered goes back with them.
  rewind_(end_ - next_ + count);
  next_ = end_ = 0;
}

void ReadAhead::give_back() {
  if (next_ == end_) return;
  rewind_(end_ - next_);
  next_ = end_ = 0;
}

}  // namespace matris
