// The lock and the condition variable that the steps sharing work among
// threads wait with. On Linux they wrap the C++ library's own. On Windows
// they are the system's slim lock and condition variable: the C++ library's
// there (over MinGW-w64's posix thread layer) waits and wakes through events
// and semaphores, a system call for each; under Wine a hand-over between two
// threads takes 58 us that way against 4 us with the system's own. Both are
// marked for clang's thread-safety analysis (thread_annotations.h).
#ifndef MATRIS_PLATFORM_THREAD_SYNC_H_
#define MATRIS_PLATFORM_THREAD_SYNC_H_

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

#include "platform/thread_annotations.h"

namespace matris {

// A lock, not recursive; std::lock_guard takes it too.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

#ifdef _WIN32
  void lock() ACQUIRE();
  bool try_lock() TRY_ACQUIRE(true);
  void unlock() RELEASE();
#else
  void lock() ACQUIRE() { mutex_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
#endif

 private:
  friend class ConditionVariable;
#ifdef _WIN32
  void* state_ = nullptr;  // the system's lock, which starts as a null pointer
#else
  std::mutex mutex_;
#endif
};

// Holds a Mutex from its making to its end.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits with a Mutex held, letting it go while it waits and holding it again
// when it returns; a wait may also end without a notification.
class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void wait(Mutex& mutex) REQUIRES(mutex);
  template <typename Ready>
  void wait(Mutex& mutex, Ready ready) REQUIRES(mutex) {
    while (!ready()) wait(mutex);
  }
  void notify_one();
  void notify_all();

 private:
#ifdef _WIN32
  void* state_ = nullptr;  // the system's condition variable, which starts as a null pointer
#else
  std::condition_variable condition_;
#endif
};

#ifndef _WIN32
inline void ConditionVariable::wait(Mutex& mutex) {
  std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
  condition_.wait(held);
  held.release();  // still held, by the caller
}
inline void ConditionVariable::notify_one() { condition_.notify_one(); }
inline void ConditionVariable::notify_all() { condition_.notify_all(); }
#endif

}  // namespace matris

#endif  // MATRIS_PLATFORM_THREAD_SYNC_H_
