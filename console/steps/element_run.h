// A run of element statements taken as one step: for each element of a
// grid, row by row, a prompt that shows its row and column, then an input
// statement of one integer into it. When standard input is a regular file
// and standard output is gathered, the lines of such a run that each hold
// one plain decimal value are checked and copied on the calling thread, the
// values converted and stored and the prompts laid out on others, and the
// output written in order by one more while later prompts are still being
// laid out (step_pipeline.h).
#ifndef MATRIS_CONSOLE_STEPS_ELEMENT_RUN_H_
#define MATRIS_CONSOLE_STEPS_ELEMENT_RUN_H_

#include "console/output_statement.h"
#include "console/steps/element_grid.h"

namespace matris {

// The statements of the grid's elements, row by row, each the prompt
// (`prompt`'s integers 0 and 1 set to the element's row and column), then an
// input statement of one integer into the element. A run of them whose lines
// are each one plain decimal value in range, ending in its own LF, and
// whose reading changes the meaning of no block (no Ctrl+Z where a block
// would end the input), is taken as one step when standard input is a
// regular file and standard output is gathered: the bytes written, the
// values stored and the input left exactly as the statements one at a time
// leave them. A write of a step that fails leaves its statements to the
// rules, which meet the device as the step left it.
void put_element_statements(RecordTemplate& prompt, const ElementGrid& grid);

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_ELEMENT_RUN_H_
