// The time of each step of a run, for the benchmarks. A build configured
// with MATRIS_STEP_TIMES writes a line to standard error as each step of the
// dialogue ends: the step's name and the milliseconds since the last step
// ended (the first step counts from the first call of all). Every other
// build, the shipped one among them, compiles the calls to nothing.
#ifndef MATRIS_PLATFORM_STEP_TIMES_H_
#define MATRIS_PLATFORM_STEP_TIMES_H_

#ifndef MATRIS_STEP_TIMES
#define MATRIS_STEP_TIMES 0
#endif

namespace matris {

#if MATRIS_STEP_TIMES
// Starts the clock of the first step.
void steps_begin();
// `name` is one word, so that a line is the name, a blank and the figure.
void step_done(const char* name);
#else
inline void steps_begin() {}
inline void step_done(const char*) {}
#endif

}  // namespace matris

#endif  // MATRIS_PLATFORM_STEP_TIMES_H_
