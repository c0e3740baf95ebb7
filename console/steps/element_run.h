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

  // The row and column, from 1, of the element that comes `index`-th, from
  // 0, row by row.
  struct Place {
    std::int32_t row = 1;
    std::int32_t column = 1;
  };
  Place place(std::int64_t index) const {
    return {static_cast<std::int32_t>(index / columns + 1),
            static_cast<std::int32_t>(index % columns + 1)};
  }
  std::int64_t index(Place place) const {
    return std::int64_t{place.row - 1} * columns + (place.column - 1);
  }
  // The place of the element after the one at `place`.
  Place after(Place place) const {
    return place.column < columns ? Place{place.row, place.column + 1} : Place{place.row + 1, 1};
  }
  std::int64_t size() const { return std::int64_t{rows} * columns; }
  // Element (row, column), from 1.
  std::int32_t& element(std::int64_t row, std::int64_t column) const {
    return first[(row - 1) * row_stride + (column - 1) * column_stride];
  }
};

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
