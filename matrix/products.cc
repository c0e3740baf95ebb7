#include "matrix/products.h"

#include <algorithm>
#include <cstddef>

#include "console/console_unit.h"
#include "console/output_statement.h"
#include "console/statement_runs.h"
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
  // Untouched, the temporary costs no pages: C's own are written instead, on
  // every thread, where the copy wrote them on this one after the product.
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  const ProductOperands both[] = {
      {a.elements(), b.elements(), c.elements(), a.rows(), a.columns(), b.columns()},
      {a.elements(), b.elements(), d.elements(), a.rows(), a.columns(), b.columns()}};
  run_in_column_parts(last_supported_kernel().multiply, both, usable_cores(), step_crew());
  release_temporary(t);
}

void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c) {
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(c.rows()) * static_cast<std::ptrdiff_t>(c.columns());
  std::copy(temporary.elements(), temporary.elements() + count, c.elements());
}

void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d) {
  run_in_column_parts(
      last_supported_kernel().multiply,
      {a.elements(), b.elements(), d.elements(), a.rows(), a.columns(), b.columns()},
      usable_cores(), step_crew());
}

void print_matrix_rows(const IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.end();
  out.begin();
  out.put_text(heading);
  out.end();
  const auto put_row = [&matrix](std::int64_t index, OutputStatement& row) {
    const auto i = static_cast<std::int32_t>(index + 1);
    row.begin();
    row.put_text("[");
    if (matrix.columns() > 0) {
      row.put_integers(matrix.elements() + matrix.index(i, 1), matrix.dims[1].stride,
                       matrix.columns());
    }
    row.put_text("]");
    row.end();
  };
  // A row's characters: "[", fields of 11 and 12 columns, "]"; each record
  // adds its line end and at most one blank where it begins.
  const std::size_t characters = 12 * static_cast<std::size_t>(matrix.columns()) + 2;
  const std::size_t most_bytes = characters + 3 * (characters / 60 + 2);
  if (put_statement_run(matrix.rows(), most_bytes, put_row)) return;
  for_each_index(1, matrix.rows(), [&](std::int32_t i) { put_row(i - 1, out); });
}

}  // namespace matris
