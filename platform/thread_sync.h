// The lock and the condition variable that the steps sharing work among
// threads wait with. On Linux they are the C++ library's own. On Windows they
// are the system's slim lock and condition variable: the C++ library's there
// (over MinGW-w64's posix thread layer) waits and wakes through events and
// semaphores, a system call for each; under Wine a hand-over between two
// threads takes 58 us that way against 4 us with the system's own.
#ifndef MATRIS_PLATFORM_THREAD_SYNC_H_
#define MATRIS_PLATFORM_THREAD_SYNC_H_

#include <condition_variable>
#include <mutex>

namespace matris {

#ifdef _WIN32

// A lock that std::lock_guard and std::unique_lock take; not recursive.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class ConditionVariable;
  void* state_ = nullptr;  // the system's lock, which starts as a null pointer
};

// Waits with a Mutex held by a std::unique_lock, as std::condition_variable
// does with a std::mutex; a wait may also end without a notification.
class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void wait(std::unique_lock<Mutex>& lock);
  template <typename Ready>
  void wait(std::unique_lock<Mutex>& lock, Ready ready) {
    while (!ready()) wait(lock);
  }
  void notify_one();
  void notify_all();

 private:
  void* state_ = nullptr;  // the system's condition variable, which starts as a null pointer
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace matris

#endif  // MATRIS_PLATFORM_THREAD_SYNC_H_
