#include "console/block_cursor.h"

#include <algorithm>
#include <cstring>

namespace matris {
namespace {

// What is asked of the read-ahead at a time.
constexpr std::size_t kWindow = std::size_t{64} * 1024;

}  // namespace

std::size_t BlockCursor::offset() const {
  switch (where_) {
    case Where::block:
      return at_;
    case Where::seam:
      return seam_start_ + at_;
    case Where::ahead:
      break;
  }
  return rest_.size() + given_ + at_;
}

bool BlockCursor::look_further() {
  const std::size_t shown = view_.size() - at_;
  switch (where_) {
    case Where::block:
      if (at_ < rest_.size()) return enter_seam();
      where_ = Where::ahead;
      at_ = 0;
      return see_more(at_);
    case Where::seam:
      // A view from inside the block's rest reaches no further than the seam.
      if (at_ < seam_rest_) return false;
      where_ = Where::ahead;
      at_ -= seam_rest_;
      view_ = ahead_.substr(0, usable_);
      return view_.size() - at_ > shown || see_more(at_);
    case Where::ahead:
      break;
  }
  return see_more(at_);
}

// The end of the block's rest and the first bytes read ahead, side by side.
bool BlockCursor::enter_seam() {
  std::size_t ahead_at = 0;
  if (!see_more(ahead_at)) return false;
  const std::string_view tail = rest_.substr(at_);
  const std::size_t reach = std::min(usable_, kBlockSize);
  std::memcpy(seam_.data(), tail.data(), tail.size());
  std::memcpy(seam_.data() + tail.size(), ahead_.data(), reach);
  where_ = Where::seam;
  seam_start_ = at_;
  seam_rest_ = tail.size();
  view_ = std::string_view(seam_.data(), tail.size() + reach);
  at_ = 0;
  return true;
}

// Takes from the platform the blocks wholly before the one that holds the
// byte before `at` (a place in ahead_, moved with it), so that reading that
// block is still to come, and looks again; false when no more blocks can be
// shown than before.
bool BlockCursor::see_more(std::size_t& at) {
  const std::size_t delivered = at == 0 ? 0 : (at - 1) / kBlockSize * kBlockSize;
  if (delivered > 0) platform_.take_input_ahead(delivered);
  given_ += delivered;
  at -= delivered;
  const std::size_t before = usable_ - std::min(usable_, delivered);
  ahead_ = platform_.input_ahead(kWindow);
  usable_ = 0;
  for (std::size_t block = 0; block + kBlockSize <= ahead_.size(); block += kBlockSize) {
    if (block_ends_input(ahead_.substr(block, kBlockSize))) break;
    usable_ = block + kBlockSize;
  }
  if (where_ == Where::ahead) view_ = ahead_.substr(0, usable_);
  return usable_ > before;
}

void BlockCursor::settle_at(std::size_t end) {
  // Delivered by the platform: the blocks wholly before the one that holds
  // the byte before `end`, which the reader reads.
  const std::size_t from_platform =
      end <= rest_.size() ? 0 : (end - 1 - rest_.size()) / kBlockSize * kBlockSize;
  if (from_platform > given_) platform_.take_input_ahead(from_platform - given_);
  if (from_platform < given_) platform_.give_back_input_ahead(given_ - from_platform);
  given_ = from_platform;
  if (end <= rest_.size()) {
    reader_.take(end);
  } else {
    reader_.read_block_and_take((end - 1 - rest_.size()) % kBlockSize + 1);
  }
}

}  // namespace matris
