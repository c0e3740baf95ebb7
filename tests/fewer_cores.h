// For the tests of steps on several threads: the process pinned to fewer of
// its processors while an object lives, so that a step finds fewer threads
// to start, as where they cannot start. Linux only.
#ifndef MATRIS_TESTS_FEWER_CORES_H_
#define MATRIS_TESTS_FEWER_CORES_H_

#if defined(__linux__)
#include <sched.h>

namespace matris {

class FewerCores {
 public:
  // The first `cores` processors of those the process may run on.
  explicit FewerCores(int cores) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof fewer, &fewer);
  }
  FewerCores(const FewerCores&) = delete;
  FewerCores& operator=(const FewerCores&) = delete;
  ~FewerCores() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_{};
};

}  // namespace matris

#endif  // __linux__
#endif  // MATRIS_TESTS_FEWER_CORES_H_
