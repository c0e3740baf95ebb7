// Threads that the steps of a run share. A step asks for as many as it can
// use; those not started yet are started then, and between steps they wait,
// parked, until a step hands them a task or the crew is dismissed. Starting a
// thread costs tens of microseconds on Linux and a third of a millisecond or
// more under Wine, where a run of steps that each start their own threads
// spends more in the starts than in some of the steps.
#ifndef MATRIS_PLATFORM_THREAD_CREW_H_
#define MATRIS_PLATFORM_THREAD_CREW_H_

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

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

  ThreadCrew() = default;
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;
  ~ThreadCrew() { dismiss(); }

  // Starts members until there are `wanted`, or until one cannot be started
  // (no thread, or no room to keep one); how many there are. Waits for none.
  unsigned enlist(unsigned wanted) noexcept;
  unsigned size() const { return static_cast<unsigned>(members_.size()); }

  // Runs work(k) on members `first` to first + count - 1, which are there
  // and have no work, while the calling thread goes on; a step may launch
  // members one after another as it enlists them. `work` must not throw, and
  // must outlive wait(): a temporary is refused.
  template <typename Work>
  void launch(unsigned first, unsigned count, const Work& work) {
    launch_task(first, count, Task(work));
  }
  template <typename Work>
  requires(!std::is_lvalue_reference_v<Work>) void launch(unsigned first, unsigned count,
                                                          Work&& work) = delete;
  // Returns once every task launched has returned.
  void wait();

  // Joins every member: none is alive when it returns. Only between a
  // wait() and the next launch().
  void dismiss();

 private:
  struct Member {
    std::thread thread;
    ConditionVariable wake;
    std::optional<Task> task;  // under mutex_; none while parked
  };

  void launch_task(unsigned first, unsigned count, const Task& task);
  void serve(Member& member, unsigned number);

  std::vector<std::unique_ptr<Member>> members_;
  Mutex mutex_;
  ConditionVariable all_done_;
  unsigned running_ = 0;  // tasks launched that have not returned; under mutex_
  bool leaving_ = false;  // under mutex_
};

}  // namespace matris

#endif  // MATRIS_PLATFORM_THREAD_CREW_H_
