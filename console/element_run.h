// A run of element statements taken as one step: for each element of a grid,
// row by row, a prompt that shows its row and column, then an input statement
// of one integer into it. When standard input is a regular file and standard
// output is gathered, the lines of such a run that each hold one plain
// decimal value are checked and converted on the calling thread, the values
// stored and the prompts laid out on others, and the output written in order
// by one more while later prompts are still being laid out.
#ifndef MATRIS_CONSOLE_ELEMENT_RUN_H_
#define MATRIS_CONSOLE_ELEMENT_RUN_H_

#include <cstddef>
#include <cstdint>

#include "console/output_statement.h"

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
// a failed write of the prompts would, with every thread joined first.
std::int64_t take_element_run(const RecordTemplate& prompt, const ElementGrid& grid,
                              std::int32_t row, std::int32_t column);

}  // namespace matris

#endif  // MATRIS_CONSOLE_ELEMENT_RUN_H_
