// The one switch for the console layer's fast paths: the line of one plain
// value taken in one step, a plain value's run taken in one step, decimal
// digits converted in a tight loop, records laid out straight into the
// gathered output, a result row's fields laid out in one loop, an element
// prompt from its template, the gathering of output itself, standard input
// read ahead from a regular file (which the process entry sets up), and the
// steps on several threads (console/steps/). Each is a step of the rule
// beside it, does exactly what that rule does, and tests the switch once,
// where it starts; gathering writes the same bytes in fewer writes.
//
// The build option MATRIS_FAST_PATHS sets the one macro of the same name:
// 1 (ON, the program as shipped), 0 (OFF, only the rules, and the process
// entry has the platform read a file block by block as asked, so that two
// builds can be run side by side), or 2 (SWITCH, the fuzz and test builds:
// on, and turned off between runs by set_fast_paths, so that one process can
// run the same input both ways).
#ifndef MATRIS_CONSOLE_FAST_PATHS_H_
#define MATRIS_CONSOLE_FAST_PATHS_H_

#ifndef MATRIS_FAST_PATHS
#define MATRIS_FAST_PATHS 1
#endif

namespace matris {

#if MATRIS_FAST_PATHS == 2

inline bool fast_paths_on = true;
inline bool fast_paths() { return fast_paths_on; }
// For the tests and the fuzz targets, which run one input both ways.
inline constexpr bool kFastPathSwitch = true;
// Takes effect from the next run on (init_console_layer decides gathering).
inline void set_fast_paths(bool on) { fast_paths_on = on; }
// The steps on several threads alone, for the tests that compare them with
// the statements one at a time in the same gathered output.
inline bool threaded_steps_on = true;
inline bool threaded_steps() { return fast_paths_on && threaded_steps_on; }
inline void set_threaded_steps(bool on) { threaded_steps_on = on; }
// For the fuzz targets, whose dialogues are a few thousand bytes: the sizes
// of the steps' pieces, and the least step that they take on threads,
// divided by this, so that a short step is cut into pieces and reaches the
// threads.
inline unsigned step_piece_divisor_now = 1;
inline unsigned step_piece_divisor() { return step_piece_divisor_now; }
inline void set_step_piece_divisor(unsigned divisor) { step_piece_divisor_now = divisor; }
// For the fuzz targets, which keep to one processor (the steps' threads
// would otherwise fight over the counters that every edge of the program
// updates): the cores that the steps count when they choose their threads,
// in place of the `usable` cores of the process, unless 0.
inline unsigned step_cores_now = 0;
inline unsigned step_cores(unsigned usable) {
  return step_cores_now != 0 ? step_cores_now : usable;
}
inline void set_step_cores(unsigned cores) { step_cores_now = cores; }

#else

constexpr bool fast_paths() { return MATRIS_FAST_PATHS != 0; }
inline constexpr bool kFastPathSwitch = false;
inline void set_fast_paths(bool) {}
constexpr bool threaded_steps() { return fast_paths(); }
inline void set_threaded_steps(bool) {}
constexpr unsigned step_piece_divisor() { return 1; }
inline void set_step_piece_divisor(unsigned) {}
constexpr unsigned step_cores(unsigned usable) { return usable; }
inline void set_step_cores(unsigned) {}

#endif

}  // namespace matris

#endif  // MATRIS_CONSOLE_FAST_PATHS_H_
