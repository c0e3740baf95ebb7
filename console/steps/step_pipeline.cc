#include "console/steps/step_pipeline.h"

#include <algorithm>
#include <new>

#include "console/fast_paths.h"
#include "platform/platform.h"

namespace matris {

ThreadPlan plan_threads(std::int64_t pieces) {
  const unsigned cores = step_cores(usable_cores());
  ThreadPlan plan;
  plan.writer = cores > 1 && pieces > 1;
  // A layout thread for every four pieces: a short step gains less from a
  // thread than starting it costs.
  plan.layout_threads = static_cast<unsigned>(std::min<std::int64_t>(
      {cores > 2 ? cores - 2 : 0, 8, std::max<std::int64_t>(pieces / 4, 1)}));
  return plan;
}

std::size_t scaled(std::size_t size) {
  return std::max<std::size_t>(size / step_piece_divisor(), 1);
}

std::size_t piece_share(double total, std::size_t least, std::size_t most) {
  return static_cast<std::size_t>(std::clamp(total / 16, static_cast<double>(scaled(least)),
                                             static_cast<double>(scaled(most))));
}

StepPipeline::StepPipeline(StepJob& job, std::size_t slots, std::size_t bytes,
                           const std::function<bool(std::size_t slot)>& take_room)
    : job_(job) {
  try {
    room_.reserve(slots);
    pieces_.reserve(slots);
    states_.reserve(slots);
  } catch (const std::bad_alloc&) {
    return;  // no room for even the ring
  }
  while (pieces_.size() < slots) {
    const std::size_t slot = pieces_.size();
    if (!take_room(slot)) break;
    room_.emplace_back(new (std::nothrow) char[bytes]);
    if (!room_.back()) break;
    pieces_.push_back({slot, 0, 0, room_.back().get(), 0});
    states_.push_back(State::free);
  }
}

void StepPipeline::start(ThreadCrew& crew, const ThreadPlan& plan) {
  if (pieces_.size() < 2) return;
  const unsigned wanted = plan.layout_threads + (plan.writer ? 1 : 0);
  const unsigned members = std::min(crew.enlist(wanted), wanted);
  if (members == 0) return;
  has_writer_ = plan.writer;
  layout_threads_ = members - (plan.writer ? 1 : 0);
  crew_ = &crew;
  crew.launch(0, members, work_);
}

Piece* StepPipeline::next_slot() {
  const MutexLock lock(mutex_);
  Piece& next = slot(handed_);
  while (state(next) != State::free && !failure_) {
    if (!help()) for_caller_.wait(mutex_);
  }
  if (failure_) return nullptr;
  return &next;
}

void StepPipeline::hand_on(Piece& piece) {
  {
    const MutexLock lock(mutex_);
    state(piece) = State::handed_on;
    ++handed_;
  }
  for_layout_.notify_one();
}

std::int64_t StepPipeline::written() {
  const MutexLock lock(mutex_);
  // No piece is written after one that failed.
  return failure_ ? written_ - 1 : written_;
}

bool StepPipeline::wait_written(std::int64_t pieces) {
  const MutexLock lock(mutex_);
  while (written_ < std::min(pieces, handed_) && !failure_) {
    if (!help()) for_caller_.wait(mutex_);
  }
  return !failure_;
}

std::optional<ErrorCode> StepPipeline::finish() {
  {
    const MutexLock lock(mutex_);
    while (written_ < handed_ && !failure_) {
      if (!help()) for_caller_.wait(mutex_);
    }
  }
  stop();
  const MutexLock lock(mutex_);
  return failure_;
}

Piece& StepPipeline::slot(std::int64_t piece) {
  return pieces_[static_cast<std::size_t>(piece % static_cast<std::int64_t>(pieces_.size()))];
}

// A piece handed on that no one lays out yet, marked as being laid out.
Piece* StepPipeline::claim_handed() {
  for (std::int64_t p = written_; p < handed_; ++p) {
    Piece& piece = slot(p);
    if (state(piece) == State::handed_on) {
      state(piece) = State::laying_out;
      return &piece;
    }
  }
  return nullptr;
}

void StepPipeline::lay_out(Piece& piece) {
  mutex_.unlock();
  job_.lay_out(piece);
  mutex_.lock();
  state(piece) = State::laid_out;
  // Only the next piece to write lets the writer go on.
  if (&piece == &slot(written_)) (has_writer_ ? for_writer_ : for_caller_).notify_one();
}

// Writes the next piece if it is laid out; false when it is not.
bool StepPipeline::write_next() {
  if (written_ == handed_ || failure_) return false;
  Piece& piece = slot(written_);
  if (state(piece) != State::laid_out) return false;
  mutex_.unlock();
  const std::optional<ErrorCode> failed = job_.write(piece);
  mutex_.lock();
  if (failed) failure_ = failed;
  state(piece) = State::free;
  ++written_;
  for_caller_.notify_one();  // a slot is free, or the last piece is written
  return true;
}

// What the calling thread does instead of waiting: the writer's work when
// there is no writer, a layout thread's when there is none.
bool StepPipeline::help() {
  if (!has_writer_ && write_next()) return true;
  if (layout_threads_ > 0) return false;
  if (Piece* piece = claim_handed()) {
    lay_out(*piece);
    return true;
  }
  return false;
}

void StepPipeline::lay_out_any() {
  const MutexLock lock(mutex_);
  while (!stopping_) {
    if (Piece* piece = claim_handed()) {
      lay_out(*piece);
    } else {
      for_layout_.wait(mutex_);
    }
  }
}

void StepPipeline::write_in_order() {
  const MutexLock lock(mutex_);
  while (!stopping_) {
    if (!write_next()) for_writer_.wait(mutex_);
  }
}

void StepPipeline::stop() {
  {
    const MutexLock lock(mutex_);
    stopping_ = true;
  }
  for_layout_.notify_all();
  for_writer_.notify_all();
  if (crew_ != nullptr) crew_->wait();
  crew_ = nullptr;
}

void StepPipeline::Work::operator()(unsigned member) const noexcept {
  if (pipeline.has_writer_ && member == 0) {
    pipeline.write_in_order();
  } else {
    pipeline.lay_out_any();
  }
}

}  // namespace matris
