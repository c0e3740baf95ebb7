// Runs of statements taken as one step, on several threads, with the bytes,
// values and input block that the statements one at a time give.
//
// A run of element statements: for each element of a grid, row by row, a
// prompt that shows its row and column, then an input statement of one
// integer into it. When standard input is a regular file and standard output
// is gathered, the lines of such a run that each hold one plain decimal value
// are checked and converted on the calling thread, the values stored and the
// prompts laid out on others, and the output written in order by one more
// while later prompts are still being laid out.
//
// A run of output statements, such as the rows of a result: laid out on
// several threads into pieces that one more writes in order.
#ifndef MATRIS_CONSOLE_STATEMENT_RUNS_H_
#define MATRIS_CONSOLE_STATEMENT_RUNS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "console/output_statement.h"
#include "platform/thread_crew.h"

namespace matris {

// Where the elements of a grid of rows x columns are kept: element (i, j),
// counted from 1, at first + (i - 1) * row_stride + (j - 1) * column_stride.
struct ElementGrid {
  std::int32_t* first = nullptr;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 0;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
};

// Whether take_element_run can take anything in this run of the layer: the
// fast paths on, standard input a regular file and standard output gathered.
// It stays the same for the whole run.
bool element_runs_possible();

// Takes the statements of the grid's elements from (row, column) on, row by
// row, as the rules take them one statement at a time (`prompt`'s integers 0
// and 1 set to the row and column, put, then an input statement of one
// integer into the element), for as long as each line is one plain decimal
// value in range that ends in its own LF and reading it changes the meaning
// of no block (no Ctrl+Z where a block would end the input). Returns how many
// statements it took: the bytes written, the values stored and the input
// block left exactly as they would be; 0 when the step does not apply
// (the fast paths off, input that is not a regular file read ahead, output
// that is not gathered) or the next line is not of that shape. Raises only as
// a failed write of the prompts would, with every thread joined first; a
// write that fails when the run has threads leaves the whole run to the
// rules (0), which then meet the device as the run left it.
std::int64_t take_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                              std::int32_t row, std::int32_t column);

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
// `most_bytes`, and its records hold no CR LF; `scratch` holds
// `scratch_values` values. False, with nothing written, when the step does
// not apply (the fast paths off, output that is not gathered, a run too
// short to gain, statements too large for a piece): the caller then puts
// them itself. Raises only as a failed write of the records would, with
// every thread joined first.
bool put_statement_run(std::int64_t count, std::size_t most_bytes, std::size_t scratch_values,
                       const StatementFunction& put);

}  // namespace matris

#endif  // MATRIS_CONSOLE_STATEMENT_RUNS_H_
