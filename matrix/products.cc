#include "matrix/products.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "console/console_unit.h"
#include "console/layer_state.h"
#include "console/output_statement.h"
#include "console/steps/statement_run.h"
#include "matrix/column_parts.h"
#include "matrix/kernels.h"
#include "platform/platform.h"

namespace matris {

MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b) {
  if (a.columns() != b.rows()) fatal_termination("");
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  run_in_column_parts(
      last_supported_kernel().multiply,
      {a.elements(), b.elements(), t.elements(), a.rows(), a.columns(), b.columns()},
      usable_cores(), step_crew());
  return t;
}

void both_products(const IntMatrix& a, const IntMatrix& b, IntMatrix& c, IntMatrix& d) {
  if (a.columns() != b.rows()) fatal_termination("");
  // Taken and held, as the whole-matrix product takes it, but never
  // touched, so that it costs no pages: the product is formed in C itself.
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  const ProductOperands both[] = {
      {a.elements(), b.elements(), c.elements(), a.rows(), a.columns(), b.columns()},
      {a.elements(), b.elements(), d.elements(), a.rows(), a.columns(), b.columns()}};
  run_in_column_parts(last_supported_kernel().multiply, both, usable_cores(), step_crew());
  release_temporary(t);
}

void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d) {
  run_in_column_parts(
      last_supported_kernel().multiply,
      {a.elements(), b.elements(), d.elements(), a.rows(), a.columns(), b.columns()},
      usable_cores(), step_crew());
}

namespace {

// The values of the rows that one statement of the run lays out at most: a
// block of rows read column by column into row order, in the room that the
// run takes with each of its pieces.
constexpr std::int32_t kBlockValues = 16384;
constexpr std::int32_t kBlockRows = 16;

// "[", the row's integers, "]": one statement, on the layer's output or in
// a piece's memory.
template <typename Statement>
void put_row(const std::int32_t* values, std::ptrdiff_t stride, std::int32_t columns,
             Statement& row) {
  row.begin();
  row.put_text("[");
  if (columns > 0) row.put_integers(values, stride, columns);
  row.put_text("]");
  row.end();
}

}  // namespace

void print_matrix_rows(const IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.end();
  out.begin();
  out.put_text(heading);
  out.end();
  const std::int32_t rows = matrix.rows(), columns = matrix.columns();
  const auto row_at = [&matrix](std::int32_t i) {
    return matrix.elements() + (matrix.columns() > 0 ? matrix.index(i, 1) : 0);
  };
  // Each statement of the run puts a block of rows. A row's values lie a
  // column apart, each on a line of the cache, and often a page, of its
  // own; a column's values in a block of rows lie side by side, so the block
  // is read column by column, each line once, and then put row by row.
  const std::int32_t block_rows =
      std::clamp(kBlockValues / std::max(columns, 1), std::int32_t{1}, kBlockRows);
  const auto put_block = [&](std::int64_t index, MemoryStatement& row,
                             std::span<std::int32_t> block) {
    const auto first = static_cast<std::int32_t>(index * block_rows + 1);
    const std::int32_t count = std::min(block_rows, rows - first + 1);
    if (count == 1) {
      put_row(row_at(first), matrix.dims[1].stride, columns, row);
      return;
    }
    const auto width = static_cast<std::size_t>(columns);
    const std::ptrdiff_t down = matrix.dims[0].stride;
    for (std::int32_t j = 1; j <= columns; ++j) {
      const std::int32_t* column = matrix.elements() + matrix.index(first, j);
      for (std::int32_t r = 0; r < count; ++r) {
        block[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(j - 1)] =
            column[r * down];
      }
    }
    for (std::int32_t r = 0; r < count; ++r) {
      put_row(&block[static_cast<std::size_t>(r) * width], 1, columns, row);
    }
  };
  // A row: "[", its integers, "]".
  const std::size_t most_bytes = MemoryStatement::most_bytes(2, static_cast<std::size_t>(columns));
  const std::int64_t blocks = (std::int64_t{rows} + block_rows - 1) / block_rows;
  if (put_statement_run(blocks, most_bytes * static_cast<std::size_t>(block_rows),
                        static_cast<std::size_t>(block_rows) * static_cast<std::size_t>(columns),
                        put_block)) {
    return;
  }
  for_each_index(1, rows,
                 [&](std::int32_t i) { put_row(row_at(i), matrix.dims[1].stride, columns, out); });
}

}  // namespace matris
