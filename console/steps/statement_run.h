// A run of output statements taken as one step, such as the rows of a
// result: laid out on several threads into pieces that one more writes in
// order (step_pipeline.h).
#ifndef MATRIS_CONSOLE_STEPS_STATEMENT_RUN_H_
#define MATRIS_CONSOLE_STEPS_STATEMENT_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "console/output_statement.h"

namespace matris {

// Lays out statement `index` of a run on `out`: begin, its items, end.
// `scratch` is room for values that the statement may use as it likes, taken
// with the piece it is laid out in, so that no layout thread needs more than
// a small stack.
using StatementFunction =
    std::function<void(std::int64_t index, MemoryStatement& out, std::span<std::int32_t> scratch)>;

// Writes `count` output statements, statement k laid out by put(k, out,
// scratch) on a statement that lays its records out into memory, in pieces
// laid out on several threads and written in order: the bytes, and the
// pending line end, that putting them one after another leaves. `put` runs
// on any thread and only reads what it is shown; a statement takes at most
// `most_bytes` (BasicOutputStatement::most_bytes), and its records hold no
// CR LF; `scratch` holds `scratch_values` values. False, with nothing
// written, when the step does not apply (the fast paths off, output that is
// not gathered, a run too short to gain, statements too large for a piece):
// the caller then puts them itself. Raises only as a failed write of the
// records would, with every thread joined first.
bool put_statement_run(std::int64_t count, std::size_t most_bytes, std::size_t scratch_values,
                       const StatementFunction& put);

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_STATEMENT_RUN_H_
