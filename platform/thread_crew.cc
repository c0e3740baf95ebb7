/*
 * Keeps threads waiting between tasks, so that the owner need not start new ones for each. The
 * owner enlists members, launches a task on a range of them, waits until the running count is zero
 * and may then dismiss them. Task slots, count and leaving flag change under one mutex, while each
 * member sleeps on its own condition.
 */
#include "platform/thread_crew.h"

#include <cassert>
#include <exception>

namespace matris {

unsigned ThreadCrew::enlist(unsigned wanted) noexcept {
  assert(on_owner());
  while (members_.size() < wanted) {
    try {
      members_.push_back(std::make_unique<Member>());
    } catch (const std::exception&) {
      break;  // no room to keep another
    }
    Member& member = *members_.back();
    const unsigned number = size() - 1;
    try {
      // The reference stays good while the vector grows, because each Member has its own
      // allocation.
      member.thread = std::thread([this, &member, number] { serve(member, number); });
    } catch (const std::exception&) {
      members_.pop_back();  // no more threads: those there are do the work
      break;
    }
  }
  // May be less than `wanted`, so callers must go by this number.
  return size();
}

void ThreadCrew::launch_task(unsigned first, unsigned count, const Task& task) {
  assert(on_owner() && first + count <= size());
  {
    const MutexLock lock(mutex_);
    for (unsigned k = first; k < first + count; ++k) {
      assert(!task_of(*members_[k]));
      task_of(*members_[k]).emplace(task);
    }
    // Raised under the same lock that fills the slots, so no member can finish and lower it first.
    running_ += count;
  }
  for (unsigned k = first; k < first + count; ++k) members_[k]->wake.notify_one();
}

void ThreadCrew::wait() {
  assert(on_owner());
  const MutexLock lock(mutex_);
  while (running_ > 0) all_done_.wait(mutex_);
}

void ThreadCrew::dismiss() {
  assert(on_owner());
  if (members_.empty()) return;
  {
    const MutexLock lock(mutex_);
    assert(running_ == 0);
    leaving_ = true;
  }
  for (const std::unique_ptr<Member>& member : members_) member->wake.notify_one();
  for (const std::unique_ptr<Member>& member : members_) member->thread.join();
  members_.clear();
  const MutexLock lock(mutex_);
  // Without this, members enlisted later would leave at once.
  leaving_ = false;
}

void ThreadCrew::serve(Member& member, unsigned number) {
  const MutexLock lock(mutex_);
  while (true) {
    while (!task_of(member) && !leaving_) member.wake.wait(mutex_);
    if (!task_of(member)) return;
    const Task task = *task_of(member);
    // The task runs unlocked so that members work side by side; its slot stays filled until it is
    // done.
    mutex_.unlock();
    task(number);
    mutex_.lock();
    task_of(member).reset();
    // Under the lock: the owner, woken, cannot dismiss the crew before this
    // member waits again.
    if (--running_ == 0) all_done_.notify_one();
  }
}

}  // namespace matris
