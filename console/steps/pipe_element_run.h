// A run of element statements taken as one step from standard input, a
// pipe (element_run.h has the statements): their lines looked at in the
// pipe before anything is read of it (pipe_cursor.h), the prompts laid out
// and the values stored on the step pipeline's threads, and the pipe's
// blocks read, in reads of many blocks, only once the output that reading
// them one statement at a time would have written before each read has gone
// out, so that a failed write stops the reading where the statements would
// have stopped. It never waits on the pipe: when nothing more is there, the
// step ends, and the statements one at a time write out and wait.
#ifndef MATRIS_CONSOLE_STEPS_PIPE_ELEMENT_RUN_H_
#define MATRIS_CONSOLE_STEPS_PIPE_ELEMENT_RUN_H_

#include <cstdint>

#include "console/output_statement.h"
#include "console/steps/element_grid.h"

namespace matris {

// Whether take_pipe_element_run can take anything in this run of the layer:
// the fast paths on, standard output gathered and standard input no regular
// file, and no step's write failed. Asked once per grid.
bool pipe_element_runs_possible();

// Takes the grid's statements from `from` on as one step for as long as
// their lines are plain and the pipe holds them, as the statements one at a
// time take them, and returns how many: the bytes written, the values
// stored, the pipe's bytes read and the input block left exactly as those
// statements leave them. 0 when the step does not apply: the next line not
// plain, fewer lines there than are worth a step, none beyond the input
// block, or no room. When a write fails, the statements after the last
// whose blocks were read are left to the rules, which meet the device as
// the step's writes left it.
std::int64_t take_pipe_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                                   ElementGrid::Place from);

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_PIPE_ELEMENT_RUN_H_
