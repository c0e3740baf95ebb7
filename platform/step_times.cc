/*
 * Measures steps against one shared time point, last_step, which steps_begin must set before the
 * first step_done.
 */
#include "platform/step_times.h"

#if MATRIS_STEP_TIMES
#include <chrono>
#include <cstdio>

namespace matris {
namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point last_step;

}  // namespace

void steps_begin() { last_step = Clock::now(); }

void step_done(const char* name) {
  const Clock::time_point now = Clock::now();
  std::fprintf(stderr, "%s %.3f\n", name,
               std::chrono::duration<double, std::milli>(now - last_step).count());
  // Taken before the print, so printing counts towards the next step.
  last_step = now;
}

}  // namespace matris
#endif
