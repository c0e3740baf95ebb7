// The grid of an element run: where the elements of a matrix are kept, and
// the order, row by row, in which their statements come. Shared by the runs
// and their job.
#ifndef MATRIS_CONSOLE_STEPS_ELEMENT_GRID_H_
#define MATRIS_CONSOLE_STEPS_ELEMENT_GRID_H_

#include <cstddef>
#include <cstdint>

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

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_ELEMENT_GRID_H_
