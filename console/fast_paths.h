// The one switch for the console layer's fast paths: the line of one plain
// value taken in one step, a plain value's run taken in one step, decimal
// digits converted in a tight loop, and records laid out straight into the
// gathered output. Each does exactly what the byte-wise rules beside it do;
// building with MATRIS_CONSOLE_FAST_PATHS=0 leaves only those rules, so that
// the two can be run side by side.
#ifndef MATRIS_CONSOLE_FAST_PATHS_H_
#define MATRIS_CONSOLE_FAST_PATHS_H_

#ifndef MATRIS_CONSOLE_FAST_PATHS
#define MATRIS_CONSOLE_FAST_PATHS 1
#endif

namespace matris {

inline constexpr bool kFastPaths = MATRIS_CONSOLE_FAST_PATHS != 0;

}  // namespace matris

#endif  // MATRIS_CONSOLE_FAST_PATHS_H_
