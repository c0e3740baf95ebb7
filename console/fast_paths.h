// The one switch for the console layer's fast paths: the line of one plain
// value taken in one step, a plain value's run taken in one step, decimal
// digits converted in a tight loop, records laid out straight into the
// gathered output, and the gathering of output itself. Each does exactly what
// the byte-wise rules beside it do, and gathering writes the same bytes in
// fewer writes.
//
// The build option MATRIS_FAST_PATHS chooses: ON (the program as shipped),
// OFF (only the rules, and no read-ahead in the platform flavours either, so
// that two builds can be run side by side), or SWITCH (the fuzz and test
// builds: on, and turned off between runs by set_fast_paths, so that one
// process can run the same input both ways).
#ifndef MATRIS_CONSOLE_FAST_PATHS_H_
#define MATRIS_CONSOLE_FAST_PATHS_H_

#ifndef MATRIS_CONSOLE_FAST_PATHS
#define MATRIS_CONSOLE_FAST_PATHS 1
#endif

namespace matris {

#if MATRIS_FAST_PATH_SWITCH

inline bool fast_paths_on = true;
inline bool fast_paths() { return fast_paths_on; }
inline constexpr bool kFastPathSwitch = true;
// Takes effect from the next run on (init_console_layer decides gathering).
inline void set_fast_paths(bool on) { fast_paths_on = on; }

#else

constexpr bool fast_paths() { return MATRIS_CONSOLE_FAST_PATHS != 0; }
inline constexpr bool kFastPathSwitch = false;
inline void set_fast_paths(bool) {}

#endif

}  // namespace matris

#endif  // MATRIS_CONSOLE_FAST_PATHS_H_
