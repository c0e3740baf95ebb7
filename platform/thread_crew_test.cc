#include "platform/thread_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace matris {
namespace {

// Each launch runs its work once on each member asked for, numbered from 0,
// on threads other than the caller's, and wait() returns only when all have
// returned; the same threads serve launch after launch until the crew is
// dismissed, and a dismissed crew enlists anew.
TEST(ThreadCrew, RunsEachMemberOnceALaunchOnTheSameThreadsUntilDismissed) {
  ThreadCrew crew;
  ASSERT_EQ(crew.enlist(4), 4u);
  EXPECT_EQ(crew.enlist(2), 4u);  // never fewer than there are

  std::mutex mutex;
  std::vector<int> runs(4);
  std::set<std::thread::id> threads;
  std::atomic<int> still_running{0};
  const auto work = [&](unsigned member) noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(member == 3 ? 20 : 1));
    const std::lock_guard<std::mutex> lock(mutex);
    ++runs[member];
    threads.insert(std::this_thread::get_id());
    --still_running;
  };
  for (const unsigned count : {4u, 2u, 4u}) {
    still_running = static_cast<int>(count);
    crew.launch(0, count, work);
    crew.wait();
    EXPECT_EQ(still_running, 0) << count << " members";
  }
  EXPECT_EQ(runs, (std::vector<int>{3, 3, 2, 2}));
  EXPECT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

  crew.dismiss();
  EXPECT_EQ(crew.size(), 0u);
  ASSERT_EQ(crew.enlist(1), 1u);
  crew.launch(0, 1, work);
  crew.wait();
  EXPECT_EQ(runs[0], 4);
}

// The caller goes on while the members work, and may start and launch
// more of them then: a member can wait for the caller without a deadlock.
TEST(ThreadCrew, TheCallerGoesOnAndLaunchesMoreWhileTheMembersWork) {
  ThreadCrew crew;
  ASSERT_EQ(crew.enlist(2), 2u);
  std::atomic<bool> caller_went_on{false};
  std::atomic<int> saw{0};
  const auto work = [&](unsigned) noexcept {
    while (!caller_went_on) std::this_thread::yield();
    ++saw;
  };
  crew.launch(0, 2, work);
  ASSERT_EQ(crew.enlist(3), 3u);
  crew.launch(2, 1, work);
  caller_went_on = true;
  crew.wait();
  EXPECT_EQ(saw, 3);
}

}  // namespace
}  // namespace matris
