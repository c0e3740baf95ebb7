// Threads that the steps of a run share. A step asks for as many as it can
// use; those not started yet are started then, and between steps they wait,
// parked, until a step hands them a task or the crew is dismissed. Starting a
// thread costs tens of microseconds on Linux and a third of a millisecond or
// more under Wine, where a run of steps that each start their own threads
// spends more in the starts than in some of the steps.
//
// A crew has one owning thread, the one that makes it (the layer's thread,
// for the layer's crew): only that thread calls its functions, and its
// members run only the tasks it launches. The owner's calls and their
// preconditions are asserted.
#ifndef MATRIS_PLATFORM_THREAD_CREW_H_
#define MATRIS_PLATFORM_THREAD_CREW_H_

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/thread_annotations.h"
#include "platform/thread_sync.h"

namespace matris {

class ThreadCrew {
 public:
  // What a member runs, given its number from 0: a callable that the crew
  // refers to, never copies, so that handing it on takes no storage.
  class Task {
   public:
    template <typename Work>
    explicit Task(const Work& work)
        : work_(&work),
          run_([](const void* w, unsigned member) { (*static_cast<const Work*>(w))(member); }) {}
    void operator()(unsigned member) const { run_(work_, member); }

   private:
    const void* work_;
    void (*run_)(const void*, unsigned);
  };

  ThreadCrew() : owner_(std::this_thread::get_id()) {}
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;
  ~ThreadCrew() { dismiss(); }

  // Starts members until there are `wanted`, or until one cannot be started
  // (no thread, or no room to keep one); how many there are. Waits for none.
  unsigned enlist(unsigned wanted) noexcept;
  unsigned size() const { return static_cast<unsigned>(members_.size()); }

  // Runs work(k) on members `first` to first + count - 1, which must be
  // there and have no work, while the calling thread goes on; a step may
  // launch members one after another as it enlists them. `work` must not
  // throw, and must outlive wait(): a temporary is refused.
  template <typename Work>
  void launch(unsigned first, unsigned count, const Work& work) {
    launch_task(first, count, Task(work));
  }
  template <typename Work>
  requires(!std::is_lvalue_reference_v<Work>) void launch(unsigned first, unsigned count,
                                                          Work&& work) = delete;
  // Returns once every task launched has returned.
  void wait();

  // Joins every member: none is alive when it returns. Only when no task
  // runs: before the first launch(), or after a wait().
  void dismiss();

 private:
  struct Member {
    std::thread thread;
    ConditionVariable wake;
    std::optional<Task> task;  // read and written through task_of alone
  };

  // The member's task, none while it is parked: under the lock, whichever
  // thread asks.
  std::optional<Task>& task_of(Member& member) REQUIRES(mutex_) { return member.task; }
  void launch_task(unsigned first, unsigned count, const Task& task);
  void serve(Member& member, unsigned number);
  bool on_owner() const { return std::this_thread::get_id() == owner_; }

  const std::thread::id owner_;
  // The owner's alone: the members read only their own Member, which stays
  // where it is while the list grows.
  std::vector<std::unique_ptr<Member>> members_;
  Mutex mutex_;
  ConditionVariable all_done_;
  unsigned running_ GUARDED_BY(mutex_) = 0;  // tasks launched that have not returned
  bool leaving_ GUARDED_BY(mutex_) = false;
};

}  // namespace matris

#endif  // MATRIS_PLATFORM_THREAD_CREW_H_
