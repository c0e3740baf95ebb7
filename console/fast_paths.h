// The one switch for the console layer's fast paths: the line of one plain
// value taken in one step, a plain value's run taken in one step, decimal
// digits converted in a tight loop, records laid out straight into the
// gathered output, a result row's fields laid out in one loop, an element
// prompt from its template, and the gathering of output itself. Each is a
// step of the rule beside it, does exactly what that rule does, and tests the
// switch once, where it starts; gathering writes the same bytes in fewer
// writes.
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
inline bool statement_runs_on = true;
inline bool statement_runs() { return fast_paths_on && statement_runs_on; }
inline void set_statement_runs(bool on) { statement_runs_on = on; }
// For the fuzz targets, whose dialogues are a few thousand bytes: the sizes
// of the steps' pieces, and the least run that they take on threads, divided
// by this, so that a short run is cut into pieces and reaches the threads.
inline unsigned statement_run_divisor_now = 1;
inline unsigned statement_run_divisor() { return statement_run_divisor_now; }
inline void set_statement_run_divisor(unsigned divisor) { statement_run_divisor_now = divisor; }

#else

constexpr bool fast_paths() { return MATRIS_FAST_PATHS != 0; }
inline constexpr bool kFastPathSwitch = false;
inline void set_fast_paths(bool) {}
constexpr bool statement_runs() { return fast_paths(); }
inline void set_statement_runs(bool) {}
constexpr unsigned statement_run_divisor() { return 1; }
inline void set_statement_run_divisor(unsigned) {}

#endif

}  // namespace matris

#endif  // MATRIS_CONSOLE_FAST_PATHS_H_
