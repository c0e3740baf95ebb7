#include "platform/thread_sync.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace matris {
namespace {

// Each thread adds to a plain count under the lock: a lock that let two in
// at once would lose some of the additions.
TEST(ThreadSync, LockLetsOneThreadInAtATime) {
  Mutex mutex;
  long count = 0;
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        const std::lock_guard<Mutex> lock(mutex);
        count = count + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, long{kThreads} * kRounds);
}

TEST(ThreadSync, TryLockFailsWhileAnotherThreadHoldsTheLock) {
  Mutex mutex;
  mutex.lock();
  bool taken = true;
  std::thread([&] { taken = mutex.try_lock(); }).join();
  EXPECT_FALSE(taken);
  mutex.unlock();
  std::thread([&] {
    taken = false;
    if (mutex.try_lock()) {
      taken = true;
      mutex.unlock();
    }
  }).join();
  EXPECT_TRUE(taken);
}

// A turn goes round the threads in order, each waiting for its own: a wake
// that is lost leaves the run stuck, one that lets a thread on before its
// turn breaks the order.
TEST(ThreadSync, WaitersWakeForTheirTurnInOrder) {
  Mutex mutex;
  ConditionVariable changed;
  constexpr int kThreads = 5;
  constexpr int kRounds = 400;
  int turn = 0;
  std::vector<int> order;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        {
          const MutexLock lock(mutex);
          changed.wait(mutex, [&] { return turn % kThreads == t; });
          order.push_back(t);
          ++turn;
        }
        changed.notify_all();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(order.size(), std::size_t{kThreads} * kRounds);
  for (std::size_t i = 0; i < order.size(); ++i)
    ASSERT_EQ(order[i], static_cast<int>(i % kThreads)) << i;
}

// One waiter woken by notify_one, for each of many hand-overs.
TEST(ThreadSync, NotifyOneWakesTheOneWaiter) {
  Mutex mutex;
  ConditionVariable changed;
  int handed = 0;
  int taken = 0;
  constexpr int kHandovers = 2000;
  std::thread taker([&] {
    const MutexLock lock(mutex);
    while (taken < kHandovers) {
      changed.wait(mutex, [&] { return handed > taken; });
      ++taken;
      changed.notify_one();
    }
  });
  for (int i = 0; i < kHandovers; ++i) {
    const MutexLock lock(mutex);
    ++handed;
    changed.notify_one();
    changed.wait(mutex, [&] { return taken == handed; });
  }
  taker.join();
  EXPECT_EQ(taken, kHandovers);
}

}  // namespace
}  // namespace matris
