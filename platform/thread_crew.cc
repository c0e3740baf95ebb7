#include "platform/thread_crew.h"

#include <exception>
#include <mutex>

namespace matris {

unsigned ThreadCrew::enlist(unsigned wanted) noexcept {
  while (members_.size() < wanted) {
    try {
      members_.push_back(std::make_unique<Member>());
    } catch (const std::exception&) {
      break;  // no room to keep another
    }
    Member& member = *members_.back();
    const unsigned number = size() - 1;
    try {
      member.thread = std::thread([this, &member, number] { serve(member, number); });
    } catch (const std::exception&) {
      members_.pop_back();  // no more threads: those there are do the work
      break;
    }
  }
  return size();
}

void ThreadCrew::launch_task(unsigned first, unsigned count, const Task& task) {
  {
    const std::lock_guard<Mutex> lock(mutex_);
    for (unsigned k = first; k < first + count; ++k) members_[k]->task.emplace(task);
    running_ += count;
  }
  for (unsigned k = first; k < first + count; ++k) members_[k]->wake.notify_one();
}

void ThreadCrew::wait() {
  std::unique_lock<Mutex> lock(mutex_);
  while (running_ > 0) all_done_.wait(lock);
}

void ThreadCrew::dismiss() {
  if (members_.empty()) return;
  {
    const std::lock_guard<Mutex> lock(mutex_);
    leaving_ = true;
  }
  for (const std::unique_ptr<Member>& member : members_) member->wake.notify_one();
  for (const std::unique_ptr<Member>& member : members_) member->thread.join();
  members_.clear();
  leaving_ = false;
}

void ThreadCrew::serve(Member& member, unsigned number) {
  std::unique_lock<Mutex> lock(mutex_);
  while (true) {
    while (!member.task && !leaving_) member.wake.wait(lock);
    if (!member.task) return;
    const Task task = *member.task;
    lock.unlock();
    task(number);
    lock.lock();
    member.task.reset();
    // Under the lock: the caller, woken, cannot dismiss the crew before this
    // member waits again.
    if (--running_ == 0) all_done_.notify_one();
  }
}

}  // namespace matris
